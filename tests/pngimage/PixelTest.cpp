// Single pixels as colour values, the picture's logical palette, and the size the image
// refuses to change.

#include <gtest/gtest.h>

#include <cstring>

#include "PngTestSupport.h"
#include "WriteOracle.h"
#include "platform/Gdi.h"
#include "platform/GdiPalette.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

// Builds small PNGs from known samples in memory, decodes them and checks how single pixels and
// the palette are read and written. Picture frames the raw rows as a complete stream and hands it
// to Decode; the tests then compare ReadPixel with colours made by Rgb and Grey, or look at the
// stored index or bytes through DibIndex, DibBgr and AlphaPlane. A COLORREF holds red in its low
// byte, so Rgb(1, 2, 3) is 0x030201. PaletteOf makes logical palettes that the calling test has to
// delete.
COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | g << 8 | b << 16); }
COLORREF Grey(int g) { return Rgb(g, g, g); }

// A picture of one row per entry of `rows` (raw samples, unfiltered), optionally with a
// gAMA of 1.0 and a palette.
void Picture(TPNGObject& image, std::uint32_t width, std::uint8_t depth, std::uint8_t colour,
             const std::vector<Bytes>& rows, bool gamma = false, const Bytes& plte = {}) {
  Bytes raw;
  for (const Bytes& r : rows) {
    // Filter type 0 goes before each row, so the samples reach the picture as the test lists them.
    // Without it the decoder would take the first sample byte for the filter type.
    raw.push_back(0);
    Append(raw, r);
  }
  Bytes file = Signature();
  Append(file, Chunk("IHDR", IhdrBody(width, static_cast<std::uint32_t>(rows.size()), depth, colour)));
  // The PNG standard wants gAMA before PLTE and both before IDAT. An empty `plte` leaves its chunk
  // out, which is how a palette picture without a palette is made.
  if (gamma) Append(file, Chunk("gAMA", Be32(100000)));
  if (!plte.empty()) Append(file, Chunk("PLTE", plte));
  Append(file, Chunk("IDAT", Zlib(raw)));
  Append(file, Chunk("IEND", {}));
  Decode(image, file);
}

TEST(PixelAccess, RgbPictureInsideAndOutside) {
  TPNGObject image;
  std::vector<Bytes> rows(200, Bytes(300 * 3, 0));
  rows[199][3 * 299] = 10;
  rows[199][3 * 299 + 1] = 20;
  rows[199][3 * 299 + 2] = 30;
  Picture(image, 300, 8, 2, rows);
  EXPECT_EQ(image.ReadPixel(299, 199), Rgb(10, 20, 30));
  // One step past each edge, and the largest unsigned value, which would be -1 if it were taken as
  // signed. Outside pixels read as 0 and raise nothing.
  for (auto [x, y] : {std::pair{300u, 0u}, std::pair{0u, 200u}, std::pair{4294967295u, 0u},
                      std::pair{0u, 4294967295u}})
    EXPECT_EQ(image.ReadPixel(x, y), 0u) << x << "," << y;

  const TChunkIHDR& h = image.HeaderChunk();
  // The whole bitmap is compared, because a row of 300 pixels fills 900 bytes: a write to x = 300
  // that got through would land in a neighbouring row.
  const Bytes before(h.DibBits, h.DibBits + h.RowStride * h.PixelsHigh);
  image.WritePixel(300, 0, 0xFFFFFF);
  image.WritePixel(4294967295u, 5, 0xFFFFFF);
  EXPECT_EQ(Bytes(h.DibBits, h.DibBits + h.RowStride * h.PixelsHigh), before);

  image.WritePixel(5, 7, Rgb(1, 2, 3));
  EXPECT_EQ(image.ReadPixel(5, 7), Rgb(1, 2, 3));
  EXPECT_EQ(DibBgr(h, 5, 7)[0], 3);
  // A system colour is stored as its value's low three bytes.
  image.WritePixel(6, 7, clBtnFace);
  EXPECT_EQ(image.ReadPixel(6, 7), 0x0Fu);
}

TEST(PixelAccess, ReadsByPixelLayout) {
  struct Case {
    const char* what;
    std::uint32_t width;
    std::uint8_t depth, colour;
    std::vector<Bytes> rows;
    bool gamma;
    Bytes plte;
    std::uint32_t x;
    COLORREF want;
  };
  // The expected colours come from the codec's own table, made by a picture with the same gAMA as
  // the cases. They check which entry a layout reads, not the curve itself. Keep this picture
  // alive while `lut` is in use.
  TPNGObject gammaImage;
  Picture(gammaImage, 1, 8, 0, {{0}}, true);
  const std::uint8_t* lut = gammaImage.GammaLut;
  // Samples are scaled to 8 bits before the table: a 4-bit 5 gives 5 x 255 / 15 = 85. The 2-bit
  // byte 0x1B holds 0, 1, 2, 3, and its pixel 1 gives 1 x 255 / 3 = 85 as well. In the 16-bit RGBA
  // case the second pixel is the bytes 1 to 8, whose high bytes 1, 3 and 5 are the colour.
  const Case cases[] = {
      {"1-bit grey, black", 2, 1, 0, {{0x40}}, false, {}, 0, Grey(0)},
      {"1-bit grey, white", 2, 1, 0, {{0x40}}, false, {}, 1, Grey(255)},
      {"4-bit grey 5 through the gamma table", 2, 4, 0, {{0x05}}, true, {}, 1, Grey(lut[85])},
      {"2-bit grey reads like 4-bit", 4, 2, 0, {{0x1B}}, true, {}, 1, Grey(lut[85])},
      {"8-bit grey", 2, 8, 0, {{0, 200}}, true, {}, 1, Grey(lut[200])},
      {"16-bit grey by its high byte", 2, 16, 0, {{0, 0, 0x80, 0x01}}, false, {}, 1, Grey(0x80)},
      {"2-bit palette: pixel 3 is the second byte's low nibble", 4, 2, 3, {{0x1B}}, false,
       {0, 0, 0, 1, 1, 1, 2, 2, 2, 9, 8, 7}, 3, Rgb(9, 8, 7)},
      {"a palette with gAMA reads its colour table", 2, 8, 3, {{0, 1}}, true, {0, 0, 0, 128, 64, 200}, 1,
       Rgb(lut[128], lut[64], lut[200])},
      {"grey with alpha reads its raw sample", 2, 8, 4, {{0, 0, 100, 7}}, true, {}, 1, Grey(100)},
      {"RGBA at 16 bits", 2, 16, 6, {{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}}, false, {}, 1,
       Rgb(1, 3, 5)},
  };
  for (const Case& c : cases) {
    TPNGObject image;
    Picture(image, c.width, c.depth, c.colour, c.rows, c.gamma, c.plte);
    EXPECT_EQ(image.ReadPixel(c.x, 0), c.want) << c.what;
  }
}

TEST(PixelAccess, PaletteIndexBeyondThePaletteOrWithoutOne) {
  for (const Bytes& plte : {Bytes{1, 2, 3}, Bytes{}}) {
    TPNGObject image;
    // 0x40 is binary 01000000, so pixel 0 has index 0 and pixel 1 index 1, which neither palette
    // covers. The picture still decodes; the error comes when the pixel is read.
    Picture(image, 8, 1, 3, {{0x40}}, false, plte);
    if (!plte.empty()) {
      EXPECT_EQ(image.ReadPixel(0, 0), Rgb(1, 2, 3));
    }
    ExpectCodecError<EPngError>([&] { image.ReadPixel(1, 0); }, kMsgNoSuchPaletteEntry);
  }
}

TEST(PixelAccess, WritingAPaletteColourWritesItsIndexAndNoOtherPixel) {
  TPNGObject image;
  // 4 bits: entries red, green, blue, grey 240.
  Picture(image, 5, 4, 3, {{0x00, 0x00, 0x00}}, false, {255, 0, 0, 0, 255, 0, 0, 0, 255, 240, 240, 240});
  const TChunkIHDR& h = image.HeaderChunk();
  image.WritePixel(1, 0, Rgb(0, 0, 255));
  // At 4 bits two pixels share a byte: x = 1 is the low half of byte 0, so the write has to keep
  // the high half, which is x = 0.
  EXPECT_EQ(DibIndex(h, 1, 0), 2);
  EXPECT_EQ(image.ReadPixel(1, 0), Rgb(0, 0, 255));
  // Matched by its current colour.
  image.WritePixel(2, 0, clBtnFace);
  EXPECT_EQ(DibIndex(h, 2, 0), 3);
  for (int x : {0, 3, 4}) EXPECT_EQ(DibIndex(h, x, 0), 0) << x;
}

// The index written is the logical palette's nearest entry, black beyond the picture's own
// colours included, as long as the pixel can hold it.
TEST(PixelAccess, WritesTheNearestEntryThePixelCanHold) {
  struct Case {
    const char* what;
    std::uint8_t depth;
    Bytes plte;
    COLORREF colour;
    int want;
  };
  const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // The black entries behind the picture's colours take part in the search: (0, 0, 10) is nearer
  // to black in entry 4 than to blue in entry 2. One bit can hold only 0 and 1, so (0, 100, 255)
  // cannot take blue; green differs by 155 and 255, red by 255, 100 and 255, and green wins. In an
  // all-black table the first entry is taken.
  const Case cases[] = {
      {"black on 4 bits with 3 colours: the first unused entry", 4, rgb, Rgb(0, 0, 0), 3},
      {"near black on 4 bits with 4 colours", 4, {255, 0, 0, 0, 255, 0, 0, 0, 255, 240, 240, 240},
       Rgb(0, 0, 10), 4},
      {"blue on 1 bit lies beyond it: the nearer of red and green", 1, rgb, Rgb(0, 100, 255), 1},
      {"no palette chunk: every entry is black", 8, {}, Rgb(255, 255, 255), 0},
  };
  for (const Case& c : cases) {
    TPNGObject image;
    // Pixel 1 starts at index 1, its neighbours at 0.
    const Bytes row = c.depth == 8 ? Bytes{0, 1, 0} : c.depth == 4 ? Bytes{0x01, 0x00} : Bytes{0x40};
    Picture(image, 3, c.depth, 3, {row}, false, c.plte);
    image.WritePixel(1, 0, c.colour);
    const TChunkIHDR& h = image.HeaderChunk();
    EXPECT_EQ(DibIndex(h, 1, 0), c.want) << c.what;
    for (int x : {0, 2}) EXPECT_EQ(DibIndex(h, x, 0), 0) << c.what << " " << x;
  }
}

TEST(PixelAccess, OneBitGreyWritesTheNearerOfBlackAndWhite) {
  TPNGObject image;
  Picture(image, 9, 1, 0, {{0x00, 0x00}});
  image.WritePixel(3, 0, Rgb(200, 220, 250));
  image.WritePixel(8, 0, 0xFFFFFF);
  const TChunkIHDR& h = image.HeaderChunk();
  // Pixel 3 is bit 7 - 3 = 4 of the first byte, 0x10, and pixel 8 is the top bit of the second.
  EXPECT_EQ(h.DibBits[0], 0x10);
  EXPECT_EQ(h.DibBits[1], 0x80);
  image.WritePixel(3, 0, Rgb(20, 0, 0));
  EXPECT_EQ(h.DibBits[0], 0x00);
}

TEST(PixelAccess, GreyWithAlphaWritesTheRedByteAndLeavesAlpha) {
  TPNGObject image;
  Picture(image, 2, 8, 4, {{10, 20, 30, 40}});
  image.WritePixel(1, 0, Rgb(77, 1, 2));
  EXPECT_EQ(image.ReadPixel(1, 0), Grey(77));
  EXPECT_EQ(image.HeaderChunk().AlphaPlane[1], 40);
}

TEST(PixelAccess, WithoutAHeaderEveryPixelIsOutside) {
  TPNGObject blank;
  EXPECT_EQ(blank.ReadPixel(0, 0), 0u);
  blank.WritePixel(0, 0, 0xFFFFFF);
  ExpectCodecError<EPNGHeaderNotPresent>([&] { blank.PaletteHandle(); }, kMsgNoHeader);
  ExpectCodecError<EPNGHeaderNotPresent>([&] { blank.ApplyPaletteHandle(0); }, kMsgNoHeader);
}

HPALETTE PaletteOf(std::initializer_list<PALETTEENTRY> entries) {
  // The list may have at most four entries, the room in `log`, because the copy has no bound of
  // its own.
  TLogPaletteOf<4> log;
  log.palNumEntries = static_cast<std::uint16_t>(entries.size());
  std::copy(entries.begin(), entries.end(), log.palPalEntry);
  return CreatePalette(log.AsLogPalette());
}

TEST(PaletteHandle, MadeOnceFromTheWholeColourTableAndRemadeAfterANewPalette) {
  TPNGObject image;
  Picture(image, 2, 8, 3, {{0, 1}}, false, {10, 20, 30, 40, 50, 60});
  const HPALETTE first = image.PaletteHandle();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(image.PaletteHandle(), first);
  // Asked for 0 entries without a buffer, GetPaletteEntries returns how many there are: 256,
  // although the PLTE chunk has two.
  EXPECT_EQ(GetPaletteEntries(first, 0, 0, nullptr), 256u);
  PALETTEENTRY e[2];
  GetPaletteEntries(first, 0, 2, e);
  EXPECT_EQ(e[1].peRed, 40);

  const HPALETTE mine = PaletteOf({{1, 2, 3, 0}});
  image.ApplyPaletteHandle(mine);
  const HPALETTE second = image.PaletteHandle();
  EXPECT_NE(second, first);
  GetPaletteEntries(second, 0, 2, e);
  EXPECT_EQ(e[0].peRed, 1);
  EXPECT_EQ(e[1].peRed, 40);  // entries the palette does not hold keep their colours
  EXPECT_EQ(image.ReadPixel(0, 0), Rgb(1, 2, 3));
  // The caller's palette stays the caller's.
  EXPECT_EQ(GetPaletteEntries(mine, 0, 0, nullptr), 1u);
  EXPECT_TRUE(DeleteObject(mine));

  // A palette with no entries to read changes no colour, and still drops the cached one.
  image.ApplyPaletteHandle(0);
  EXPECT_EQ(image.CachedPalette, 0u);
  EXPECT_EQ(image.ReadPixel(0, 0), Rgb(1, 2, 3));

  // The palette writer takes the new colours.
  const HPALETTE greys = PaletteOf({{9, 9, 9, 0}, {8, 8, 8, 0}});
  image.ApplyPaletteHandle(greys);
  // The picture has taken over the colours by now, so the palette can go before the encoding.
  DeleteObject(greys);
  TMemoryStream out;
  image.EncodeStream(out);
  StrictImage written;
  ASSERT_TRUE(StrictLibpngDecode(out.Data(), written)) << written.error;
  EXPECT_EQ(written.palette, (Bytes{9, 9, 9, 8, 8, 8}));
}

TEST(PaletteHandle, RgbPicturesHaveNoneAndTakeNone) {
  TPNGObject image;
  Picture(image, 1, 8, 2, {{5, 6, 7}});
  EXPECT_EQ(image.PaletteHandle(), 0u);
  const HPALETTE p = PaletteOf({{1, 1, 1, 0}});
  image.ApplyPaletteHandle(p);
  EXPECT_EQ(image.ReadPixel(0, 0), Rgb(5, 6, 7));
  DeleteObject(p);
}

TEST(PictureSize, AnyNewWidthOrHeightIsRefused) {
  TPNGObject image;
  Picture(image, 3, 8, 0, {{1, 2, 3}});
  // Even the present width of 3 is refused, and so is the present size in SetDimensions(3, 1).
  ExpectCodecError<EPngError>([&] { image.ChangeWidth(3); }, kMsgCannotResize);
  ExpectCodecError<EPngError>([&] { image.ChangeHeight(9); }, kMsgCannotResize);
  ExpectCodecError<EPngError>([&] { image.SetDimensions(3, 1); }, kMsgCannotResize);
  EXPECT_EQ(image.PictureWidth(), 3);
  EXPECT_EQ(image.ReadPixel(2, 0), Grey(3));
}

}  // namespace
