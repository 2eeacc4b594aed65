// Palette, transparency and gamma chunks.

#include <gtest/gtest.h>

#include "PngTestSupport.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/ChunkgAMA.h"
#include "pngimage/ChunktRNS.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

// An image with a header of the colour type (4 x 1, 8 bits) and nothing else.
struct Image {
  // The header is filled in by hand, so AllocateBitmap must come after the four fields it sizes
  // the bitmap from. ResetGamma then leaves tables that change no value, which is why palette
  // bytes read without a gAMA chunk arrive unaltered.
  explicit Image(std::uint8_t colour) {
    auto* h = static_cast<TChunkIHDR*>(png.AppendChunk(std::make_unique<TChunkIHDR>(&png)));
    h->PixelsWide = 4;
    h->PixelsHigh = 1;
    h->ColourKind = colour;
    h->SampleDepth = 8;
    h->AllocateBitmap();
    png.ResetGamma();
  }
  TChunkIHDR& Header() { return png.HeaderChunk(); }
  // Reads a chunk of `type` and `body` into a new chunk of class T, appended to the list.
  template <class T>
  T& Read(const std::string& type, const Bytes& body) {
    // The image's list owns the new chunk, so the returned reference holds only as long as the
    // Image does.
    auto* c = static_cast<T*>(png.AppendChunk(std::make_unique<T>(&png)));
    TMemoryStream stream(Chunk(type, body));
    // Skips the four length bytes and four type bytes, since ReadBody gets both as arguments and
    // expects the stream at the body.
    stream.Seek(8, TSeekOrigin::soBeginning);
    const auto tag = Text(type);
    c->ReadBody(stream, tag.data(), static_cast<std::int32_t>(body.size()));
    return *c;
  }
  TPNGObject png;
};

TEST(PaletteChunk, LengthsAndEntries) {
  {
    Image image(3);
    Bytes body(768);
    // Three equal bytes per entry make entry n the grey n, so entry 255 takes bytes 765 to 767 and
    // reads as 0xFFFFFF.
    for (int i = 0; i < 768; ++i) body[i] = static_cast<std::uint8_t>(i / 3);
    auto& palette = image.Read<TChunkPLTE>("PLTE", body);
    EXPECT_EQ(palette.EntryCount, 256);
    EXPECT_EQ(palette.PaletteEntry(255), 0xFFFFFFu);
  }
  // None of these is a multiple of three: 769 is 256 entries and one byte, 770 two bytes more, 4
  // one entry and one byte.
  for (int bad : {769, 770, 4}) {
    Image image(3);
    ExpectCodecError<EPNGInvalidPalette>(
        [&] { image.Read<TChunkPLTE>("PLTE", Bytes(static_cast<std::size_t>(bad), 1)); },
        kMsgInvalidPalette);
    // A refused body must not reach the colour table; had its first entry been stored, red would
    // be 1.
    EXPECT_EQ(image.Header().DibInfo.bmiColors[0].rgbRed, 0);
  }
  // Zero is a multiple of three, so an empty body is accepted, and index 0 is already past the
  // end.
  Image empty(3);
  auto& none = empty.Read<TChunkPLTE>("PLTE", {});
  EXPECT_EQ(none.EntryCount, 0);
  ExpectCodecError<EPngError>([&] { none.PaletteEntry(0); }, kMsgNoSuchPaletteEntry);
}

TEST(PaletteChunk, ColoursTravelThroughTheGammaTableAndBack) {
  Image image(3);
  auto& palette = image.Read<TChunkPLTE>("PLTE", {255, 0, 0, 1, 2, 3});
  const RGBQUAD& c = image.Header().DibInfo.bmiColors[0];
  EXPECT_EQ((Bytes{c.rgbBlue, c.rgbGreen, c.rgbRed, c.rgbReserved}), (Bytes{0, 0, 255, 0}));
  // PaletteEntry puts red in the high byte, the reverse of a COLORREF, where red is the low one.
  EXPECT_EQ(palette.PaletteEntry(0), 0xFF0000u);
  EXPECT_EQ(palette.PaletteEntry(1), 0x010203u);
  TMemoryStream out;
  palette.WriteChunk(out);
  EXPECT_EQ(out.Data(), Chunk("PLTE", {255, 0, 0, 1, 2, 3}));

  Image gamma(3);
  // The gamma chunk has to come first, because palette colours pass through GammaLut while they
  // are read: 128 is stored as 186.
  gamma.Read<TChunkgAMA>("gAMA", Be32(100000));
  gamma.Read<TChunkPLTE>("PLTE", {128, 128, 128});
  EXPECT_EQ(gamma.Header().DibInfo.bmiColors[0].rgbRed, 186);
}

TEST(TransparencyChunk, PaletteKeysByBody) {
  struct Case {
    Bytes body;
    bool oneKey;
    COLORREF key;
  };
  // A single entry below 255 sets OneColorKey, while KeyColor looks for the first entry that is
  // exactly 0. So {0, 0} has a key colour but not one key, and {128} has one key but the colour 0.
  const Case cases[] = {
      {{255, 0, 255}, true, 0x00030201u},  // entry 1: red 1, green 2, blue 3
      {{0, 0}, false, 0x00090909u},  // entry 0
      {{255, 255}, false, 0},
      {{128}, true, 0},
  };
  for (const auto& c : cases) {
    Image image(3);
    image.Read<TChunkPLTE>("PLTE", {9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto& trns = image.Read<TChunktRNS>("tRNS", c.body);
    EXPECT_EQ(trns.OneColorKey, c.oneKey);
    EXPECT_EQ(trns.KeyColor(), c.key);
    // Entries the body does not reach count as opaque.
    EXPECT_EQ(trns.AlphaTable[c.body.size()], 255);
  }
  // The first clear entry lies beyond a palette of four.
  Image image(3);
  // Twelve bytes make four entries, while the first 0 in the body below stands at index 5.
  image.Read<TChunkPLTE>("PLTE", Bytes(12, 1));
  auto& trns = image.Read<TChunktRNS>("tRNS", {255, 255, 255, 255, 255, 0});
  ExpectCodecError<EPngError>([&] { trns.KeyColor(); }, kMsgNoSuchPaletteEntry);
  // And without any palette chunk there is no colour: black.
  Image bare(3);
  EXPECT_EQ(bare.Read<TChunktRNS>("tRNS", {0}).KeyColor(), 0u);
}

TEST(TransparencyChunk, GreyAndRgbKeys) {
  Image rgb(2);
  // The body holds three big-endian 16-bit samples; at 8 bits per sample the low bytes carry the
  // colour.
  auto& key = rgb.Read<TChunktRNS>("tRNS", {0, 10, 0, 20, 0, 30});
  EXPECT_TRUE(key.OneColorKey);
  EXPECT_EQ(key.KeyColor(), 10u | (20u << 8) | (30u << 16));
  // The key names the colour its pixels are drawn as: high bytes at 16 bits, gamma applied.
  Image wide(2);
  wide.Header().SampleDepth = 16;
  EXPECT_EQ(wide.Read<TChunktRNS>("tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}).KeyColor(),
            0x9A5612u);
  Image gamma(2);
  gamma.Read<TChunkgAMA>("gAMA", Be32(100000));
  EXPECT_EQ(gamma.Read<TChunktRNS>("tRNS", {0, 128, 0, 128, 0, 0}).KeyColor(),
            186u | (186u << 8));
  Image empty(0);
  EXPECT_TRUE(empty.Read<TChunktRNS>("tRNS", {}).OneColorKey);
  // Grey: the colour a pixel of the key sample shows, through the grey colour table.
  Image grey(0);
  // Entry 77 gets a colour other than grey 77, so the result 0x323232 (50 in each part) can only
  // have come through the table.
  grey.Header().DibInfo.bmiColors[77] = RGBQUAD{50, 50, 50, 0};
  EXPECT_EQ(grey.Read<TChunktRNS>("tRNS", {0, 77}).KeyColor(), 0x323232u);
  ExpectCodecError<EPNGInvalidPalette>([&] { grey.Read<TChunktRNS>("tRNS", Bytes(257, 0)); },
                                       kMsgInvalidPalette);
}

TEST(TransparencyChunk, SetKeyColorWritesTheBodyOfItsColourType) {
  const COLORREF colour = 10u | (20u << 8) | (30u << 16);
  Image rgb(2);
  TChunktRNS key(&rgb.png);
  key.SetKeyColor(colour);
  TMemoryStream out;
  key.WriteChunk(out);
  EXPECT_EQ(out.Data(), Chunk("tRNS", {0, 10, 0, 20, 0, 30}));

  Image palette(3);
  // RGBQUAD lists blue first, so this is red 10, green 20, blue 30; the reserved 99 must not spoil
  // the match.
  palette.Header().DibInfo.bmiColors[2] = RGBQUAD{30, 20, 10, 99};
  TChunktRNS indexed(&palette.png);
  indexed.SetKeyColor(colour);
  TMemoryStream out2;
  indexed.WriteChunk(out2);
  EXPECT_EQ(out2.Data(), Chunk("tRNS", {255, 255, 0}));
  // No table entry has this colour, and the body falls back to a single 0.
  indexed.SetKeyColor(0x00ABCDEFu);
  TMemoryStream out3;
  indexed.WriteChunk(out3);
  EXPECT_EQ(out3.Data(), Chunk("tRNS", {0}));
}

TEST(GammaChunk, TablesOfTheValue) {
  struct Entry {
    int i, value;
  };
  {
    Image image(2);
    image.Read<TChunkgAMA>("gAMA", Be32(100000));
    // The values follow 255 * (i / 255) ^ (1 / 2.2), rounded to nearest: i = 1 gives 20.54 and so
    // 21.
    for (const auto& [i, v] : {Entry{1, 21}, {64, 136}, {128, 186}, {200, 228}, {254, 255}, {0, 0},
                               {255, 255}})
      EXPECT_EQ(image.png.GammaLut[i], v) << i;
    EXPECT_EQ(image.png.UngammaLut[21], 1);
    EXPECT_EQ(image.png.UngammaLut[128], 56);
    // No input maps to 20, as GammaLut goes from 0 straight to 21, so this slot keeps its own
    // index.
    EXPECT_EQ(image.png.UngammaLut[20], 20);
  }
  {
    Image image(2);
    // 0.45455 times 2.2 is almost exactly 1, so both tables stay the identity.
    image.Read<TChunkgAMA>("gAMA", Be32(45455));
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(image.png.GammaLut[i], i);
      EXPECT_EQ(image.png.UngammaLut[i], i);
    }
  }
  {
    Image image(2);
    image.Read<TChunkgAMA>("gAMA", Be32(1));
    EXPECT_EQ(image.png.GammaLut[254], 0);
    EXPECT_EQ(image.png.GammaLut[255], 255);
    // Inputs 0 to 254 all map to 0 here, and the last one written, 254, is what the reverse table
    // keeps.
    EXPECT_EQ(image.png.UngammaLut[0], 254);
  }
  {
    Image image(2);
    // A zero would make the exponent a division by zero; the tables are left as they were.
    image.Read<TChunkgAMA>("gAMA", Be32(0));
    EXPECT_EQ(image.png.GammaLut[100], 100);
  }
  {
    // A body of 3 bytes acts as the value 1 and is repaired to it.
    Image image(2);
    auto& gama = image.Read<TChunkgAMA>("gAMA", {1, 2, 3});
    EXPECT_EQ(image.png.UngammaLut[0], 254);
    EXPECT_EQ(gama.BodySize, 4);
    EXPECT_EQ(gama.GammaValue(), 1u);
  }
  TPNGObject image;
  EXPECT_EQ(TChunkgAMA(&image).GammaValue(), 1u);
  EXPECT_EQ(RaiseTo(0, 0), 1);
  EXPECT_EQ(RaiseTo(0, 2), 0);
}

}  // namespace
