// Conversion between the PNG image, the class library's bitmap and the clipboard: the chunk
// list and picture a bitmap gives, the bitmap an image gives, image copies, and the
// assignments that are refused.

#include <gtest/gtest.h>

#include <cstring>

#include "PngTestSupport.h"
#include "platform/Bmp.h"
#include "platform/Clipboard.h"
#include "platform/Exception.h"
#include "platform/Gdi.h"
#include "platform/GdiPalette.h"
#include "platform/Graphic.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/ChunkText.h"
#include "pngimage/ChunktRNS.h"
#include "pngimage/Drawing.h"
#include "pngimage/PngImage.h"

namespace {

const std::string kSuite = std::string(TOLLIVEX_TESTDATA) + "/pngsuite/";

void LoadSuite(TPNGObject& image, const std::string& name) { image.LoadFile(kSuite + name); }

// COLORREF order, with red in the low byte: Rgb(1, 2, 3) is 0x030201.
COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | g << 8 | b << 16); }

// The colour of a bitmap pixel, whatever its format.
COLORREF BitmapColour(const TBitmap& b, int x, int y) {
  // Handles 1, 4, 8, 24 and 32 bits only; a 16-bit format would be read as if it had one bit per
  // pixel.
  const std::uint8_t* row = b.ScanLine(y);
  const int bits = PixelFormatBits(b.PixelFormat());
  if (bits >= 24) {
    // The step is 3 bytes at 24 bits and 4 at 32, and in both the bytes run blue, green, red.
    const std::uint8_t* p = row + x * bits / 8;
    return Rgb(p[2], p[1], p[0]);
  }
  // The leftmost pixel sits in the highest bits of its byte: at 4 bits x = 0 is the upper half and
  // x = 1 the lower, at 1 bit x = 0 is bit 7.
  const unsigned index = bits == 8   ? row[x]
                         : bits == 4 ? row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 15u
                                     : row[x / 8] >> (7 - x % 8) & 1u;
  const TRGBQuad& c = b.Colors()[index];
  return Rgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
}

// The colour a picture shows at a pixel: its colour-table entry, or its blue, green, red.
COLORREF PictureColour(const TPNGObject& image, int x, int y) {
  const TChunkIHDR& h = image.HeaderChunk();
  if (h.DibInfo.bmiHeader.biBitCount == 24) {
    const std::uint8_t* p = DibBgr(h, x, y);
    return Rgb(p[2], p[1], p[0]);
  }
  const RGBQUAD& c = h.DibInfo.bmiColors[DibIndex(h, x, y)];
  return Rgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
}

// Walks the bitmap's size, not the picture's, so a test that cares about the size has to check it
// separately. Counting gives one failure with a number in place of one per pixel.
int CountDifferences(const TPNGObject& image, const TBitmap& bitmap) {
  int wrong = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) wrong += BitmapColour(bitmap, x, y) != PictureColour(image, x, y);
  return wrong;
}

// A bitmap whose pixels walk through its format's values.
void Pattern(TBitmap& b, int width, int height, TPixelFormat format) {
  b.NewImage(width, height, format);
  // Green is 255 - i, different for each of up to 256 entries, so a wrong index always shows as a
  // wrong colour. The other two parts wrap: entry 37 has 7 * 37 = 259, stored as 3.
  for (std::size_t i = 0; i < b.Colors().size(); ++i)
    b.Colors()[i] = TRGBQuad{std::uint8_t(7 * i), std::uint8_t(255 - i), std::uint8_t(3 * i), 0};
  // Bytes along a row advance by 17, which is odd, so they pass through all 256 values before one
  // repeats; row 0 begins 5, 22, 39.
  for (int y = 0; y < height; ++y)
    for (std::size_t i = 0; i < b.BytesPerScanLine(); ++i)
      b.ScanLine(y)[i] = static_cast<std::uint8_t>(31 * y + 17 * i + 5);
}

TEST(ConvertFromBitmap, TrueColourBitmapGivesAnRgbPicture) {
  TBitmap bitmap;
  Pattern(bitmap, 40, 30, pf24bit);
  TPNGObject image;
  image.ImportFrom(bitmap);
  EXPECT_EQ(ChunkTypes(image), "IHDR IDAT IEND");
  const TChunkIHDR& h = image.HeaderChunk();
  EXPECT_EQ(h.PixelsWide, 40u);
  EXPECT_EQ(h.PixelsHigh, 30u);
  EXPECT_EQ(h.SampleDepth, 8);
  EXPECT_EQ(h.ColourKind, ckRgb);
  EXPECT_EQ(h.DibInfo.bmiHeader.biBitCount, 24);
  EXPECT_EQ(CountDifferences(image, bitmap), 0);
  EXPECT_EQ(image.TransparencyKind(), tkNone);
}

TEST(ConvertFromBitmap, EveryDepthGivesItsColourTypeAndPalette) {
  struct Case {
    TPixelFormat format;
    int colourKind, depth, entries;
  };
  // A format with a colour table keeps its depth and gets a PLTE of full size, while 32 bits loses
  // its fourth byte and becomes RGB at 8 bits a sample.
  for (const Case c : {Case{pf1bit, 3, 1, 2}, Case{pf4bit, 3, 4, 16}, Case{pf8bit, 3, 8, 256},
                       Case{pf32bit, 2, 8, 0}}) {
    TBitmap bitmap;
    // A width of 13 ends each row inside a byte, both at 1 bit (8 + 5 pixels) and at 4 bits (six
    // bytes and a half).
    Pattern(bitmap, 13, 5, c.format);
    TPNGObject image;
    image.ImportFrom(bitmap);
    const TChunkIHDR& h = image.HeaderChunk();
    EXPECT_EQ(h.ColourKind, c.colourKind) << c.depth;
    EXPECT_EQ(h.SampleDepth, c.depth);
    const auto* plte = image.OwnedChunks.FirstOfClass<TChunkPLTE>();
    EXPECT_EQ(plte != nullptr ? plte->EntryCount : 0, c.entries);
    // A bitmap's alpha is not kept.
    EXPECT_EQ(h.AlphaPlane, nullptr);
    EXPECT_EQ(CountDifferences(image, bitmap), 0) << c.depth;
  }
}

TEST(ConvertFromBitmap, TransparentBitmapGivesAKeyColour) {
  TBitmap bitmap;
  Pattern(bitmap, 6, 4, pf8bit);
  // The fields run blue, green, red, so entry 3 is the colour set as transparent on the next line.
  bitmap.Colors()[3] = TRGBQuad{30, 20, 10, 0};
  bitmap.SetTransparentColor(Rgb(10, 20, 30));
  bitmap.SetTransparent(true);
  TPNGObject image;
  image.ImportFrom(bitmap);
  EXPECT_EQ(ChunkTypes(image), "IHDR PLTE tRNS IDAT IEND");
  EXPECT_EQ(image.HeaderChunk().ColourKind, ckIndexed);
  EXPECT_EQ(image.OwnedChunks.FirstOfClass<TChunkPLTE>()->EntryCount, 256);
  const auto* trns = image.OwnedChunks.FirstOfClass<TChunktRNS>();
  // The key is palette entry 3, so the body is three opaque entries and one clear one, four bytes
  // in all.
  EXPECT_EQ(trns->BodySize, 4);
  EXPECT_EQ(trns->KeyColor(), Rgb(10, 20, 30));
  EXPECT_EQ(image.TransparencyKind(), tkOneColor);
}

TEST(ConvertFromBitmap, KeyColourIsTheBottomLeftPixelUntilSetAndSystemColoursAreResolved) {
  TBitmap bitmap;
  bitmap.NewImage(2, 2, pf24bit);
  // ScanLine counts from the top, which makes row 1 of this two-row bitmap the bottom one.
  std::uint8_t* bottomLeft = bitmap.ScanLine(1);
  bottomLeft[0] = 3;  // blue
  bottomLeft[1] = 2;
  bottomLeft[2] = 1;
  // No transparent colour has been set at this point, so the bitmap falls back to its bottom-left
  // pixel.
  bitmap.SetTransparent(true);
  TPNGObject image;
  image.ImportFrom(bitmap);
  EXPECT_EQ(image.ImageKeyColor(), Rgb(1, 2, 3));

  // clBtnFace names a system colour and holds no red, green and blue of its own; the key in the
  // PNG has to be the colour it stands for at that moment.
  bitmap.SetTransparentColor(clBtnFace);
  image.ImportFrom(bitmap);
  EXPECT_EQ(image.ImageKeyColor(), GetSysColor(COLOR_BTNFACE));
}

TEST(ConvertFromBitmap, HeightsOfEitherSignGiveTheSamePicture) {
  // A bottom-up section, and the same pixels top-down.
  for (const int sign : {1, -1}) {
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD c[2];
    } info{};
    // A positive height means the rows are stored bottom-up, a negative one top-down. Nine pixels
    // at 1 bit need two bytes, padded to a row of four, so the top image row starts at byte 8 when
    // bottom-up and at byte 0 when top-down.
    info.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 9, 3 * sign, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    info.c[1] = RGBQUAD{255, 255, 255, 0};
    void* bits = nullptr;
    const HBITMAP h = CreateDIBSection(0, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(h, 0u);
    // Image row 0 from the top is all white, the others black.
    std::memset(static_cast<std::uint8_t*>(bits) + (sign > 0 ? 2 : 0) * 4, 0xFF, 2);
    TPNGObject image;
    image.ImportBitmapHandle(h, false, 0);
    const TChunkIHDR& header = image.HeaderChunk();
    EXPECT_EQ(header.PixelsHigh, 3u);
    // Column 8 is the ninth pixel, the one that lies in the second byte of its row.
    EXPECT_EQ(PictureColour(image, 8, 0), Rgb(255, 255, 255)) << sign;
    EXPECT_EQ(PictureColour(image, 8, 1), Rgb(0, 0, 0)) << sign;
    DeleteObject(h);
  }
}

TEST(ConvertFromBitmap, BitmapsWithoutAPictureGiveNoPicture) {
  TPNGObject image;
  LoadSuite(image, "basn2c08.png");
  TBitmap empty;
  // An empty bitmap is not an error: the picture loaded before is dropped and the image ends up
  // blank.
  image.ImportFrom(empty);
  EXPECT_TRUE(image.IsBlank());

  LoadSuite(image, "basn2c08.png");
  const TDibInfo before = image.HeaderChunk().DibInfo;
  // A device context is a valid GDI handle but no bitmap. The import must fail before it touches
  // the picture, so the chunk list and the header's DIB info are compared with their state before
  // the call.
  const HDC notABitmap = CreateCompatibleDC(0);
  EXPECT_THROW(image.ImportBitmapHandle(notABitmap, false, 0), EInvalidGraphic);
  EXPECT_EQ(ChunkTypes(image), "IHDR gAMA IDAT IEND");
  EXPECT_EQ(std::memcmp(&before, &image.HeaderChunk().DibInfo, sizeof before), 0);
  DeleteDC(notABitmap);
}

TEST(ConvertToBitmap, BitmapTakesThePicturesColoursInItsDepth) {
  struct Case {
    const char* file;
    TPixelFormat format;
  };
  // Bitmaps have no 2-bit format, so two-bit grey goes to 4 bits. Samples of 16 bits are already 8
  // in the picture, giving 8-bit grey and 24-bit colour.
  for (const Case c : {Case{"basn0g01.png", pf1bit}, Case{"basn0g02.png", pf4bit},
                       Case{"basn3p04.png", pf4bit}, Case{"basn3p08.png", pf8bit},
                       Case{"basn0g16.png", pf8bit}, Case{"basn2c16.png", pf24bit}}) {
    TPNGObject image;
    LoadSuite(image, c.file);
    // Taken before the bitmap exists and compared after the inner scope has destroyed it, so a GDI
    // object left behind by ExportTo shows as a higher count.
    const std::size_t before = GdiLiveObjectCount();
    {
      TBitmap bitmap;
      image.ExportTo(bitmap);
      EXPECT_EQ(bitmap.PixelFormat(), c.format) << c.file;
      ASSERT_EQ(bitmap.Width(), image.PictureWidth());
      ASSERT_EQ(bitmap.Height(), image.PictureHeight());
      EXPECT_EQ(CountDifferences(image, bitmap), 0) << c.file;
      EXPECT_FALSE(bitmap.Transparent());
    }
    EXPECT_EQ(GdiLiveObjectCount(), before) << c.file;
  }
}

TEST(ConvertToBitmap, OneKeyColourMakesTheBitmapTransparentGradedAlphaDoesNot) {
  TPNGObject keyed;
  LoadSuite(keyed, "tbrn2c08.png");
  ASSERT_EQ(keyed.TransparencyKind(), tkOneColor);
  TBitmap bitmap;
  keyed.ExportTo(bitmap);
  EXPECT_TRUE(bitmap.Transparent());
  // The key colour must travel along with the flag, or the bitmap would fall back to its
  // bottom-left pixel.
  EXPECT_EQ(bitmap.TransparentColor(), keyed.ImageKeyColor());

  TPNGObject graded;
  LoadSuite(graded, "basn6a08.png");
  TBitmap opaque;
  // A bitmap can hold one transparent colour but no graded alpha, so the plain colours are copied
  // and no blending takes place.
  graded.ExportTo(opaque);
  EXPECT_FALSE(opaque.Transparent());
  EXPECT_EQ(CountDifferences(graded, opaque), 0);
}

// A persistent class with no conversion to or from a picture; its name is needed for the messages
// below.
class TFont final : public TPersistent {
 public:
  std::string ClassName() const override { return "TFont"; }
};

TEST(ConvertRefused, ClassesThatCannotBeAssignedNameBoth) {
  TPNGObject blank;
  TBitmap bitmap;
  try {
    // A blank image has nothing to give, so even a bitmap, normally a valid target, is refused.
    blank.ExportTo(bitmap);
    ADD_FAILURE() << "a blank image gave a bitmap";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TPNGObject to a TBitmap");
  }
  TFont font;
  try {
    blank.ImportFrom(font);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    // The source is named first and the target second, whichever side the call was made on.
    EXPECT_EQ(e.Message(), "Cannot assign a TFont to a TPNGObject");
  }
  try {
    blank.ExportTo(font);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TPNGObject to a TFont");
  }
}

TEST(ConvertCopy, EveryChunkInOrderWithTheWriterSettingsAndNoGamma) {
  // tEXt, pHYs and a chunk of no class of its own, after a gAMA that changed the tables.
  const Bytes file = Png({Chunk("IHDR", IhdrBody(3, 2, 8, 2)), Chunk("gAMA", Be32(100000)),
                          Chunk("tEXt", Text(std::string("Title\0Hi", 8))), Chunk("prVt", {1, 2, 3}),
                          Chunk("IDAT", Zlib(Bytes(2 * 10, 9))), Chunk("IEND", {})});
  // Each of the two rows in the file has 10 bytes: one filter byte and three pixels of three
  // bytes.
  TPNGObject source;
  Decode(source, file);
  source.InterlaceKind = 1;
  source.DeflateLevel = 2;
  source.AllowedFilters = 0x1F;
  source.SetLargestIdat(100000);
  // Makes sure the source's tables differ from the identity; otherwise the check on the copy's
  // tables below would prove nothing.
  ASSERT_NE(source.GammaLut[1], 1);

  TPNGObject copy;
  // The target starts with another picture and a palette handle already made, so anything that
  // survives the import would show.
  LoadSuite(copy, "basn3p08.png");
  ASSERT_NE(copy.PaletteHandle(), 0u);
  copy.ImportFrom(source);
  EXPECT_EQ(ChunkTypes(copy), "IHDR gAMA tEXt prVt IDAT IEND");
  for (std::uint32_t i = 0; i < source.OwnedChunks.ItemCount(); ++i) {
    // Comparing addresses checks that each copied chunk is of the very same class as its source,
    // and the next line that it belongs to the new image.
    EXPECT_EQ(&copy.OwnedChunks.ChunkAt(i)->ChunkClass(), &source.OwnedChunks.ChunkAt(i)->ChunkClass()) << i;
    EXPECT_EQ(copy.OwnedChunks.ChunkAt(i)->OwnerImage, &copy);
  }
  const TChunk& plain = *copy.OwnedChunks.ChunkAt(3);
  // Body may be longer than the chunk's data, so only the first BodySize bytes are compared.
  EXPECT_EQ(Bytes(plain.Body.begin(), plain.Body.begin() + plain.BodySize), (Bytes{1, 2, 3}));
  const auto* text = copy.OwnedChunks.FirstOfClass<TChunktEXt>();
  EXPECT_EQ(text->TextKey, "Title");
  EXPECT_EQ(text->TextValue, "Hi");
  EXPECT_EQ(copy.InterlaceKind, 1);
  EXPECT_EQ(copy.DeflateLevel, 2);
  EXPECT_EQ(copy.AllowedFilters, 0x1F);
  EXPECT_EQ(copy.IdatLimit, 100000u);
  // The gAMA chunk is copied but its tables are not: the pixels are taken over as stored, with
  // gamma already applied.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(copy.GammaLut[i], i);
    EXPECT_EQ(copy.UngammaLut[i], i);
  }
  EXPECT_EQ(copy.CachedPalette, 0u);
  const TChunkIHDR& a = source.HeaderChunk();
  const TChunkIHDR& b = copy.HeaderChunk();
  EXPECT_EQ(std::memcmp(a.DibBits, b.DibBits, static_cast<std::size_t>(a.RowStride) * a.PixelsHigh), 0);
  // Equal content in a separate buffer, so either image can change or go away without the other.
  EXPECT_NE(a.DibBits, b.DibBits);

  // The other way round, and an IdatLimit set below what SetLargestIdat allows.
  source.IdatLimit = 100;
  TPNGObject other;
  source.ExportTo(other);
  EXPECT_EQ(ChunkTypes(other), "IHDR gAMA tEXt prVt IDAT IEND");
  EXPECT_EQ(other.IdatLimit, 65535u);
}

TEST(ConvertCopy, AnImageAssignedToItselfKeepsItsPicture) {
  TPNGObject image;
  LoadSuite(image, "basn2c08.png");
  const std::uint8_t gamma = image.GammaLut[100];
  // Clearing the target first would destroy the source here. Unlike a real copy, which resets the
  // gamma tables, self-assignment leaves them alone.
  image.ImportFrom(image);
  EXPECT_EQ(ChunkTypes(image), "IHDR gAMA IDAT IEND");
  EXPECT_EQ(image.GammaLut[100], gamma);
}

TEST(ConvertClipboard, PictureGoesThroughAsABitmapWithoutItsKeyColour) {
  TPNGObject keyed;
  LoadSuite(keyed, "tbrn2c08.png");
  Clipboard().Assign(keyed);
  ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  TPNGObject taken;
  Clipboard().AssignTo(taken);
  // No tRNS chunk comes back, because a clipboard bitmap does not carry the key colour.
  EXPECT_EQ(ChunkTypes(taken), "IHDR IDAT IEND");
  const COLORREF key = keyed.ImageKeyColor();
  int wrong = 0;
  for (int y = 0; y < keyed.PictureHeight(); ++y) {
    for (int x = 0; x < keyed.PictureWidth(); ++x) {
      // Where the picture has its key colour, the new bitmap's own black shows.
      const COLORREF shown = PictureColour(keyed, x, y) == key ? 0 : PictureColour(keyed, x, y);
      wrong += PictureColour(taken, x, y) != shown;
    }
  }
  EXPECT_EQ(wrong, 0);
  // With the clipboard empty, AssignTo finds no format it can use and must throw.
  Clipboard().Clear();
  try {
    Clipboard().AssignTo(taken);
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Invalid clipboard format");
  }
}

TEST(ConvertClipboard, GradedAlphaIsBlendedOverTheNewBitmap) {
  TPNGObject graded;
  LoadSuite(graded, "basn6a08.png");
  std::uint16_t format = 0;
  std::uintptr_t data = 0;
  HPALETTE palette = 0;
  // Called without the clipboard in between, so the bitmap handle returned in data stays with this
  // test, which deletes it at the end.
  graded.PutOnClipboard(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  EXPECT_EQ(palette, 0u);
  TPNGObject taken;
  taken.TakeFromClipboard(format, data, palette);
  const TChunkIHDR& h = graded.HeaderChunk();
  int wrong = 0;
  for (int y = 0; y < graded.PictureHeight(); ++y) {
    for (int x = 0; x < graded.PictureWidth(); ++x) {
      const std::uint8_t* s = DibBgr(h, x, y);
      const int a = h.AlphaPlane[y * h.PixelsWide + x];
      // Blending over black, with 255 added so that full alpha loses nothing: 200 at alpha 255
      // gives 51255 >> 8 = 200, at alpha 128 it gives 25855 >> 8 = 100, and alpha 0 gives 0.
      const COLORREF want = Rgb((s[2] * a + 255) >> 8, (s[1] * a + 255) >> 8, (s[0] * a + 255) >> 8);
      wrong += PictureColour(taken, x, y) != want;
    }
  }
  EXPECT_EQ(wrong, 0);
  // TakeFromClipboard only reads the handle, so it is still ours to delete.
  DeleteObject(static_cast<HGDIOBJ>(data));
}

TEST(ConvertClipboard, OtherFormatsAreRefused) {
  TPNGObject image;
  try {
    // The format alone decides, so the zero handle plays no part, and the image stays blank after
    // the refusal.
    image.TakeFromClipboard(CF_PALETTE, 0, 0);
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Unsupported clipboard format");
  }
  EXPECT_TRUE(image.IsBlank());
}

}  // namespace
