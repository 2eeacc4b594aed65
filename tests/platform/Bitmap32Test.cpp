// The program's 32-bit bitmap: sizing, copying and the blended rectangle fill.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Bitmap32.h"
#include "platform/Exception.h"

namespace {

// Small bitmaps with hand-computed pixels pin down sizing, copying, alpha and blending. The tests
// read Bits() as one block of width times height pixels, row after row, so pixel (x, y) lies at y
// * width + x. Most cases first write known non-zero pixels, since a new size starts at zero and a
// skipped write could otherwise go unnoticed.
void Fill(TBitmap32& b, TColor32 c) { std::fill(b.Bits(), b.Bits() + b.Width() * b.Height(), c); }

TEST(Bitmap32, NewSizeStartsZeroAndSameSizeKeepsStorageAndPixels) {
  TBitmap32 b;
  b.SetSize(4, 3);
  EXPECT_TRUE(std::all_of(b.Bits(), b.Bits() + 12, [](TColor32 p) { return p == 0; }));
  Fill(b, 0x11223344);
  const TColor32* storage = b.Bits();
  b.SetSize(4, 3);
  EXPECT_EQ(b.Bits(), storage);
  EXPECT_EQ(b.Pixel(3, 2), 0x11223344u);
  // Same number of pixels, other shape: a new picture.
  b.SetSize(3, 4);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_TRUE(std::all_of(b.Bits(), b.Bits() + 12, [](TColor32 p) { return p == 0; }));
}

TEST(Bitmap32, SizeItCannotHoldLeavesItEmpty) {
  // 100000 x 100000 is 10^10 pixels, beyond 32 bits: a product wrapped to 32 bits would be
  // 1410065408 and look like a possible size.
  for (auto [w, h] : {std::pair{100000, 100000}, std::pair{-1, 5}, std::pair{5, -1}}) {
    TBitmap32 b;
    // Starting from a real size shows that the failed call drops the old picture as well.
    b.SetSize(2, 2);
    try {
      b.SetSize(w, h);
      ADD_FAILURE() << "no error for " << w << " x " << h;
    } catch (const EOutOfResources& e) {
      EXPECT_EQ(e.Message(), "Can't allocate the DIB handle");
    }
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
  }
}

TEST(Bitmap32, AssignTakesSizeAndEveryPixel) {
  TBitmap32 source;
  source.SetSize(3, 2);
  // The pixels run from 0x00000007 to 0x05000007, all different, so a misplaced one shows.
  for (int i = 0; i < 6; ++i) source.Bits()[i] = 0x01000000u * static_cast<TColor32>(i) + 7;
  TBitmap32 copy;
  copy.SetSize(3, 2);
  // Setting the same size again would keep these pixels, so Assign has to overwrite each of them.
  Fill(copy, 0xDEADBEEF);
  copy.Assign(source);
  ASSERT_EQ(copy.Width(), 3);
  ASSERT_EQ(copy.Height(), 2);
  EXPECT_TRUE(std::equal(source.Bits(), source.Bits() + 6, copy.Bits()));
  EXPECT_NE(copy.Bits(), source.Bits());

  // Self-assignment must not lose the pixels before they are copied.
  copy.Assign(copy);
  EXPECT_EQ(copy.Pixel(2, 1), source.Pixel(2, 1));
  TBitmap32 empty;
  copy.Assign(empty);
  EXPECT_TRUE(copy.Empty());
}

TEST(Bitmap32, ClearAndResetAlpha) {
  TBitmap32 b;
  b.SetSize(2, 1);
  b.Pixel(0, 0) = 0x00123456;
  b.Pixel(1, 0) = 0x80FFFFFF;
  b.ResetAlpha();
  EXPECT_EQ(b.Pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(b.Pixel(1, 0), 0xFFFFFFFFu);
  b.Clear();
  EXPECT_EQ(b.Pixel(0, 0), 0u);
  EXPECT_EQ(b.Pixel(1, 0), 0u);
}

constexpr TColor32 kTint = 0x3F00FFFF;

TEST(Bitmap32, FillRectTSBlendsEveryByteAtTheColoursAlpha) {
  TBitmap32 b;
  b.SetSize(3, 1);
  b.Pixel(0, 0) = 0xFFFFFFFF;
  b.Pixel(1, 0) = 0xFF000000;
  b.Pixel(2, 0) = 0x00000000;
  // The expected bytes fit (old * (256 - a) + new * a) / 256, rounded to nearest, with a = 63. Old
  // alpha 255 gives (255 * 193 + 63 * 63) / 256 = 207.75, so 208.
  b.FillRectTS(0, 0, 3, 1, kTint);
  EXPECT_EQ(b.Pixel(0, 0), 0xD0C0FFFFu);  // 208, 192, 255, 255
  EXPECT_EQ(b.Pixel(1, 0), 0xD0003F3Fu);  // 208, 0, 63, 63
  EXPECT_EQ(b.Pixel(2, 0), 0x10003F3Fu);  // the alpha byte blends too

  // Alpha 0 changes nothing; alpha 255 still keeps 1/256 of the old byte.
  b.Pixel(0, 0) = 0x12345678;
  b.FillRectTS(0, 0, 1, 1, 0x00FFFFFF);
  EXPECT_EQ(b.Pixel(0, 0), 0x12345678u);
  b.Pixel(0, 0) = 0x00000000;
  // 255 * 255 / 256 is just over 254, hence 0xFE in each byte.
  b.FillRectTS(0, 0, 1, 1, 0xFFFFFFFF);
  EXPECT_EQ(b.Pixel(0, 0), 0xFEFEFEFEu);
}

TEST(Bitmap32, FillRectTSIsClippedAndHalfOpen) {
  struct Rect {
    int x1, y1, x2, y2;
    int tinted;  // pixels of the 4 x 3 bitmap that change
  };
  const Rect rects[] = {
      {1, 1, 3, 2, 2},        // columns 1 and 2 of row 1
      {-5, -5, 1, 10, 3},     // only column 0 lies inside
      {2, 0, 2, 3, 0},        // no width
      {3, 2, 1, 0, 0},        // inverted
      {4, 0, 9, 3, 0},        // wholly to the right
      {-9, -9, 99, 99, 12},   // the whole bitmap
  };
  for (const Rect& r : rects) {
    TBitmap32 b;
    b.SetSize(4, 3);
    Fill(b, 0xFF000000);
    b.FillRectTS(r.x1, r.y1, r.x2, r.y2, kTint);
    const int changed = static_cast<int>(
        std::count_if(b.Bits(), b.Bits() + 12, [](TColor32 p) { return p != 0xFF000000u; }));
    EXPECT_EQ(changed, r.tinted) << r.x1 << "," << r.y1 << " - " << r.x2 << "," << r.y2;
  }
  // The counts above don't tell which pixels changed; this checks the columns on both sides of
  // each edge.
  TBitmap32 b;
  b.SetSize(4, 3);
  b.FillRectTS(1, 1, 3, 2, kTint);
  EXPECT_EQ(b.Pixel(0, 1), 0u);
  EXPECT_NE(b.Pixel(1, 1), 0u);
  EXPECT_NE(b.Pixel(2, 1), 0u);
  EXPECT_EQ(b.Pixel(3, 1), 0u);
}

}  // namespace
