// Drawing a decoded picture onto a canvas: which road each picture takes, the opaque and
// key-colour roads stretched over the rectangle, the graded blend at the picture's own size,
// and the blend's failures. Pictures are built in code; targets are 32-bit bitmaps filled
// with a marker colour first, so that what a road leaves alone shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PngTestSupport.h"
#include "platform/Bitmap32.h"
#include "platform/Canvas.h"
#include "platform/Gdi.h"
#include "platform/Graphic.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

// Rows without their filter byte; `before` are chunks between IHDR and IDAT.
Bytes MakePng(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
              const std::vector<Bytes>& rows, const std::vector<Bytes>& before = {}) {
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);
    Append(raw, row);
  }
  Bytes out = Signature();
  Append(out, Chunk("IHDR", IhdrBody(w, h, depth, colour)));
  for (const Bytes& c : before) Append(out, c);
  Append(out, Chunk("IDAT", Zlib(raw)));
  Append(out, Chunk("IEND", {}));
  return out;
}

constexpr TColor32 kMarker = 0xFF00FF4D;  // red 0, green 255, blue 77

TBitmap32& Filled(TBitmap32& target, int w, int h, TColor32 colour = kMarker) {
  target.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) target.Pixel(x, y) = colour;
  return target;
}

void Draw(TPNGObject& image, TBitmap32& target, const TRect& rect) {
  TCanvas canvas(target.Handle());
  image.RenderToCanvas(canvas, rect);
}

// The colours of the target's pixels, row by row; the fourth byte is the platform's.
std::vector<TColor32> Colours(const TBitmap32& target) {
  std::vector<TColor32> out;
  for (int y = 0; y < target.Height(); ++y)
    for (int x = 0; x < target.Width(); ++x) out.push_back(target.Pixel(x, y) & 0x00FFFFFFu);
  return out;
}

TEST(DrawKind, ByColourTypeAndTransparencyChunk) {
  struct Case {
    std::uint8_t colour;
    std::uint8_t depth;
    bool trns;
    Bytes trnsBody;
    TTransparencyKind kind;
  };
  const Bytes plte = Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const std::vector<Case> cases = {
      {0, 8, false, {}, tkNone},
      {0, 8, true, {0, 5}, tkOneColor},
      {2, 8, false, {}, tkNone},
      {2, 8, true, {0, 1, 0, 2, 0, 3}, tkOneColor},
      {3, 8, false, {}, tkNone},
      {3, 8, true, {255, 0, 255}, tkOneColor},
      // Exactly one entry other than 255, even a half-transparent one.
      {3, 8, true, {128}, tkOneColor},
      {3, 8, true, {0, 0}, tkPartial},
      {3, 8, true, {255, 255}, tkPartial},
      {4, 8, false, {}, tkPartial},
      {6, 8, false, {}, tkPartial},
      {6, 8, true, {0, 1, 0, 2, 0, 3}, tkPartial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour type " << int(c.colour) << " tRNS "
                                    << (c.trns ? c.trnsBody.size() : 0));
    std::vector<Bytes> before;
    if (c.colour == 3) before.push_back(plte);
    if (c.trns) before.push_back(Chunk("tRNS", c.trnsBody));
    const int bytes = c.colour == 2 ? 3 : c.colour == 4 ? 2 : c.colour == 6 ? 4 : 1;
    TPNGObject image;
    ASSERT_NO_THROW(Decode(image, MakePng(1, 1, c.depth, c.colour, {Bytes(bytes, 0)}, before)));
    EXPECT_EQ(image.TransparencyKind(), c.kind);
    EXPECT_EQ(image.HasTransparency(), c.kind != tkNone);
  }
}

TEST(DrawKind, AnImageWithoutAHeaderDrawsNothingAndAnswersNoKind) {
  TPNGObject image;
  TBitmap32 target;
  Filled(target, 2, 2);
  Draw(image, target, TRect{0, 0, 2, 2});
  EXPECT_EQ(Colours(target), std::vector<TColor32>(4, kMarker & 0xFFFFFF));
  ExpectCodecError<EPNGHeaderNotPresent>([&] { image.TransparencyKind(); }, kMsgNoHeader);
  ExpectCodecError<EPNGHeaderNotPresent>([&] { image.HasTransparency(); }, kMsgNoHeader);
  EXPECT_EQ(image.ImageKeyColor(), 0u);
}

// 2 x 2 RGB: (10,20,30) (40,50,60) / (70,80,90) (100,110,120).
const std::vector<Bytes> kRgbRows = {{10, 20, 30, 40, 50, 60}, {70, 80, 90, 100, 110, 120}};
constexpr TColor32 P00 = 0x0A141E, P10 = 0x28323C, P01 = 0x46505A, P11 = 0x646E78;
constexpr TColor32 M = kMarker & 0xFFFFFF;

TEST(DrawRoads, OpaqueAndKeyColourRoadsStretchThePictureOverTheRectangle) {
  struct Case {
    const char* what;
    std::vector<Bytes> before;
    TRect rect;
    std::vector<TColor32> expected;  // 4 x 4
  };
  // The key is the colour of the top-right pixel.
  const Bytes key = Chunk("tRNS", {0, 40, 0, 50, 0, 60});
  const std::vector<Case> cases = {
      {"opaque, own size", {}, {1, 1, 3, 3},
       {M, M, M, M, M, P00, P10, M, M, P01, P11, M, M, M, M, M}},
      {"opaque, twice the size", {}, {0, 0, 4, 4},
       {P00, P00, P10, P10, P00, P00, P10, P10, P01, P01, P11, P11, P01, P01, P11, P11}},
      {"key, own size", {key}, {1, 1, 3, 3},
       {M, M, M, M, M, P00, M, M, M, P01, P11, M, M, M, M, M}},
      {"key, twice the size", {key}, {0, 0, 4, 4},
       {P00, P00, M, M, P00, P00, M, M, P01, P01, P11, P11, P01, P01, P11, P11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPNGObject image;
    ASSERT_NO_THROW(Decode(image, MakePng(2, 2, 8, 2, kRgbRows, c.before)));
    const std::size_t objects = GdiLiveObjectCount();
    TBitmap32 target;
    Filled(target, 4, 4);
    Draw(image, target, c.rect);
    EXPECT_EQ(Colours(target), c.expected);
    EXPECT_EQ(GdiLiveObjectCount(), objects + 2) << "the target's own context and bitmap";
  }
}

TEST(DrawRoads, GradedRoadBlendsAtThePicturesOwnSizeWhateverTheRectangle) {
  // Over the marker (0, 255, 77): 255 over 0 and 0 over 255 at alpha 128, equal bytes at
  // any alpha; alpha 255 gives the source, alpha 0 the destination; and one worked example.
  const std::vector<Bytes> rows = {{255, 0, 77, 128, 9, 8, 7, 255},
                                   {9, 8, 7, 0, 200, 100, 50, 64}};
  TPNGObject image;
  ASSERT_NO_THROW(Decode(image, MakePng(2, 2, 8, 6, rows)));
  TBitmap32 target;
  Filled(target, 5, 5);
  // Twice the picture's size: only its top-left 2 x 2 changes.
  Draw(image, target, TRect{1, 1, 5, 5});
  std::vector<TColor32> expected(25, M);
  expected[6] = 0x807F4D;
  expected[7] = 0x090807;
  expected[11] = M;
  expected[12] = 0x32D846;  // (50, 216, 70)
  EXPECT_EQ(Colours(target), expected);
}

TEST(DrawRoads, GradedPalettePicturesTakeEachEntrysAlpha) {
  // 1-bit palette, 3 pixels wide: red at alpha 64, blue at alpha 128, red. The five padding
  // bits are 1 (blue) and must draw nothing, even with room for them in the rectangle.
  const std::vector<Bytes> before = {Chunk("PLTE", {255, 0, 0, 0, 0, 255}),
                                     Chunk("tRNS", {64, 128})};
  TPNGObject image;
  ASSERT_NO_THROW(Decode(image, MakePng(3, 1, 1, 3, {{0b01011111}}, before)));
  TBitmap32 target;
  Filled(target, 5, 1);
  Draw(image, target, TRect{0, 0, 5, 1});
  // Red at 64 over (0, 255, 77): (255*64 + 255) >> 8 = 64, (255*191 + 255) >> 8 = 191,
  // (77*191 + 255) >> 8 = 58; blue at 128: 0, 127, (255*128 + 77*127 + 255) >> 8 = 166.
  EXPECT_EQ(Colours(target), (std::vector<TColor32>{0x40BF3A, 0x007FA6, 0x40BF3A, M, M}));
}

TEST(DrawRoads, AnIndexBeyondThePaletteRaisesOnTheGradedRoadAndIsBlackOnTheOthers) {
  // 4-bit palette of two entries; the second pixel's index is 3.
  const Bytes plte = Chunk("PLTE", {255, 0, 0, 0, 0, 255});
  struct Case {
    const char* what;
    std::vector<Bytes> before;
    bool raises;
  };
  const std::vector<Case> cases = {
      {"graded", {plte, Chunk("tRNS", {200, 100})}, true},
      // With no palette at all there is no colour to blend either.
      {"graded without a palette", {Chunk("tRNS", {200, 100})}, true},
      {"opaque", {plte}, false},
      {"key colour", {plte, Chunk("tRNS", {0})}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPNGObject image;
    ASSERT_NO_THROW(Decode(image, MakePng(2, 1, 4, 3, {{0x13}}, c.before)));
    const std::size_t objects = GdiLiveObjectCount();
    TBitmap32 target;
    Filled(target, 2, 1);
    if (c.raises) {
      ExpectCodecError<EPngError>([&] { Draw(image, target, TRect{0, 0, 2, 1}); },
                                  kMsgNoSuchPaletteEntry);
      EXPECT_EQ(Colours(target), (std::vector<TColor32>{M, M})) << "nothing copied back";
    } else {
      Draw(image, target, TRect{0, 0, 2, 1});
      // Index 1 is blue; the key road's key, entry 0 (red), is not in the picture.
      EXPECT_EQ(Colours(target), (std::vector<TColor32>{0x0000FF, 0}));
    }
    EXPECT_EQ(GdiLiveObjectCount(), objects + 2) << "work objects released";
  }
}

TEST(DrawRoads, GreyWithAlphaBlendsItsRawSampleWhileGreyGoesThroughTheGammaRamp) {
  // gAMA 100000 maps 64 to 136; a grey-with-alpha sample is drawn as it stands.
  const Bytes gama = Chunk("gAMA", Be32(100000));
  TPNGObject greyAlpha, grey;
  ASSERT_NO_THROW(Decode(greyAlpha, MakePng(1, 1, 8, 4, {{64, 255}}, {gama})));
  ASSERT_NO_THROW(Decode(grey, MakePng(1, 1, 8, 0, {{64}}, {gama})));
  TBitmap32 target;
  Draw(greyAlpha, Filled(target, 1, 1), TRect{0, 0, 1, 1});
  EXPECT_EQ(Colours(target)[0], 0x404040u);
  Draw(grey, Filled(target, 1, 1), TRect{0, 0, 1, 1});
  EXPECT_EQ(Colours(target)[0], 0x888888u);
}

TEST(DrawRoads, AnEmptyPictureDrawsNothingOnEveryRoad) {
  // No work bitmap can be made for no pixels, and that is no shortage of resources.
  struct Case {
    std::uint8_t colour;
    std::vector<Bytes> before;
  };
  const std::vector<Case> cases = {{6, {}}, {2, {}}, {2, {Chunk("tRNS", {0, 1, 0, 2, 0, 3})}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.colour));
    TPNGObject image;
    ASSERT_NO_THROW(Decode(image, MakePng(0, 2, 8, c.colour, {{}, {}}, c.before)));
    TBitmap32 target;
    Filled(target, 2, 2);
    EXPECT_NO_THROW(Draw(image, target, TRect{0, 0, 2, 2}));
    EXPECT_EQ(Colours(target), std::vector<TColor32>(4, M));
  }
}

TEST(DrawRoads, ABlendWhoseWorkBitmapCannotBeMadeRaisesOutOfResources) {
  // A header whose picture the codec can hold (24 bits and an alpha plane, each under the
  // size limit) but whose 32-bit work bitmap is past it; the image data never comes, and
  // the header chunk stays in the list.
  TPNGObject image;
  EXPECT_ANY_THROW(Decode(image, Png({Chunk("IHDR", IhdrBody(16384, 16385, 8, 6))})));
  ASSERT_TRUE(image.HasHeader());
  const std::size_t objects = GdiLiveObjectCount();
  TBitmap32 target;
  Filled(target, 1, 1);
  ExpectCodecError<EPNGOutMemory>([&] { Draw(image, target, TRect{0, 0, 1, 1}); },
                                  kMsgOutOfResources);
  EXPECT_EQ(Colours(target), std::vector<TColor32>{M});
  EXPECT_EQ(GdiLiveObjectCount(), objects + 2);
}

}  // namespace
