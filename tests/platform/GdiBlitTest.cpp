// The software graphics interface's blits: colour and one-bit conversions, the four raster
// operations, nearest-pixel stretching, DIB-to-device copies, and the 32-bit bitmap's own
// device context. Every expectation is worked out by hand on a few pixels.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GdiFixtures.h"
#include "platform/Bitmap32.h"
#include "platform/Gdi.h"
#include "platform/GdiBlit.h"

namespace {

constexpr COLORREF Rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

// A memory context holding a bitmap; both go when the fixture does.
class MemoryDC {
 public:
  explicit MemoryDC(HBITMAP bitmap, HDC reference = 0) : bitmap_(bitmap) {
    dc_ = CreateCompatibleDC(reference);
    previous_ = SelectObject(dc_, bitmap_);
  }
  // A top-down DIB section of 1, 4, 8, 24 or 32 bits.
  static HBITMAP Section(TBitmapInfo256 info) {
    void* bits = nullptr;
    return CreateDIBSection(0, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  ~MemoryDC() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC Dc() const { return dc_; }
  TGdiBitmap& Bitmap() const { return *GdiObjectAs<TGdiBitmap>(bitmap_); }
  std::uint32_t Word(int x, int y) const {
    std::uint32_t v;
    std::memcpy(&v, Bitmap().Row(y) + 4 * x, 4);
    return v;
  }
  void SetWord(int x, int y, std::uint32_t v) const { std::memcpy(Bitmap().Row(y) + 4 * x, &v, 4); }
  int Bit(int x, int y) const { return (Bitmap().Row(y)[x / 8] >> (7 - x % 8)) & 1; }
  void SetBit(int x, int y, int v) const {
    std::uint8_t& b = Bitmap().Row(y)[x / 8];
    b = static_cast<std::uint8_t>(v != 0 ? b | (0x80 >> (x % 8)) : b & ~(0x80 >> (x % 8)));
  }

 private:
  HBITMAP bitmap_;
  HDC dc_ = 0;
  HGDIOBJ previous_ = 0;
};

// 32-bit words as a DIB section holds them: blue low, then green, red, fourth byte.
std::vector<std::uint32_t> Words(const MemoryDC& m) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < m.Bitmap().Height; ++y)
    for (int x = 0; x < m.Bitmap().Width; ++x) out.push_back(m.Word(x, y));
  return out;
}

std::vector<int> Bits(const MemoryDC& m) {
  std::vector<int> out;
  for (int y = 0; y < m.Bitmap().Height; ++y)
    for (int x = 0; x < m.Bitmap().Width; ++x) out.push_back(m.Bit(x, y));
  return out;
}

constexpr std::uint32_t kRed = 0x00FF0000, kGreen = 0x0000FF00, kBlue = 0x000000FF;

TEST(GdiBlit, ColourToOneBitMarksTheSourceBackgroundColour) {
  // The same three pixels, key / other / key, held as 32, 24 and 8 bits.
  struct Case {
    int bits;
    std::vector<std::uint8_t> row;
  };
  const std::vector<RGBQUAD> table = {{0, 0, 0, 0}, {0x30, 0x20, 0x10, 0}, {1, 2, 3, 0}};
  const std::vector<Case> cases = {
      {32, {0x30, 0x20, 0x10, 0x99, 0x31, 0x20, 0x10, 0, 0x30, 0x20, 0x10, 0}},
      {24, {0x30, 0x20, 0x10, 0x30, 0x20, 0x11, 0x30, 0x20, 0x10}},
      {8, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    MemoryDC source(MemoryDC::Section(MakeInfo(3, -1, c.bits, table)));
    std::memcpy(source.Bitmap().Row(0), c.row.data(), c.row.size());
    MemoryDC mask(CreateBitmap(3, 1, 1, 1, nullptr));
    SetBkColor(source.Dc(), Rgb(0x10, 0x20, 0x30));
    ASSERT_TRUE(BitBlt(mask.Dc(), 0, 0, 3, 1, source.Dc(), 0, 0, SRCCOPY));
    // The fourth byte of a 32-bit pixel is no part of its colour.
    EXPECT_EQ(Bits(mask), (std::vector<int>{1, 0, 1}));
  }
}

TEST(GdiBlit, OneBitToColourTakesTheDestinationsBackgroundAndTextColours) {
  MemoryDC mask(CreateBitmap(4, 1, 1, 1, nullptr));
  mask.SetBit(0, 0, 1);
  mask.SetBit(2, 0, 1);
  MemoryDC dest(MemoryDC::Section(MakeInfo(4, -1, 32)));
  SetBkColor(dest.Dc(), Rgb(255, 0, 0));
  SetTextColor(dest.Dc(), Rgb(0, 0, 255));
  ASSERT_TRUE(BitBlt(dest.Dc(), 0, 0, 4, 1, mask.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(Words(dest), (std::vector<std::uint32_t>{kRed, kBlue, kRed, kBlue}));

  // A new context's defaults, white and black, make a mask bit 1 keep every colour bit
  // under SRCAND and a bit 0 clear them.
  MemoryDC work(MemoryDC::Section(MakeInfo(4, -1, 32)));
  for (int x = 0; x < 4; ++x) work.SetWord(x, 0, 0xFF123456);
  ASSERT_TRUE(BitBlt(work.Dc(), 0, 0, 4, 1, mask.Dc(), 0, 0, SRCAND));
  EXPECT_EQ(Words(work), (std::vector<std::uint32_t>{0x00123456, 0, 0x00123456, 0}));
}

TEST(GdiBlit, RasterOperationsCombineWholePixels) {
  struct Case {
    std::uint32_t rop;
    std::uint32_t expected;
  };
  const std::uint32_t d = 0xF0F0CC33, s = 0x0FFF5A5A;
  const std::vector<Case> cases = {
      {SRCCOPY, s}, {NOTSRCCOPY, ~s}, {SRCAND, d & s}, {SRCPAINT, d | s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    MemoryDC source(MemoryDC::Section(MakeInfo(1, -1, 32)));
    MemoryDC dest(MemoryDC::Section(MakeInfo(1, -1, 32)));
    source.SetWord(0, 0, s);
    dest.SetWord(0, 0, d);
    ASSERT_TRUE(BitBlt(dest.Dc(), 0, 0, 1, 1, source.Dc(), 0, 0, c.rop));
    EXPECT_EQ(dest.Word(0, 0), c.expected);
  }
  // One bit to one bit copies and inverts the bits themselves.
  MemoryDC mask(CreateBitmap(3, 1, 1, 1, nullptr));
  mask.SetBit(1, 0, 1);
  MemoryDC inverse(CreateBitmap(3, 1, 1, 1, nullptr));
  ASSERT_TRUE(BitBlt(inverse.Dc(), 0, 0, 3, 1, mask.Dc(), 0, 0, NOTSRCCOPY));
  EXPECT_EQ(Bits(inverse), (std::vector<int>{1, 0, 1}));

  MemoryDC dest(MemoryDC::Section(MakeInfo(1, -1, 32)));
  EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 1, 1, mask.Dc(), 0, 0, 0x00660046 /* SRCINVERT */));
  EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 1, 1, 0xDEAD, 0, 0, SRCCOPY));
}

TEST(GdiBlit, StretchingTakesTheNearestPixel) {
  // 2 x 2 into 4 x 4 doubles every pixel.
  MemoryDC small(MemoryDC::Section(MakeInfo(2, -2, 32)));
  small.SetWord(0, 0, 1);
  small.SetWord(1, 0, 2);
  small.SetWord(0, 1, 3);
  small.SetWord(1, 1, 4);
  MemoryDC big(MemoryDC::Section(MakeInfo(4, -4, 32)));
  ASSERT_TRUE(StretchBlt(big.Dc(), 0, 0, 4, 4, small.Dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(Words(big), (std::vector<std::uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

  // 4 x 1 into 2 x 1: each pixel comes from its own half.
  MemoryDC row(MemoryDC::Section(MakeInfo(4, -1, 32)));
  for (int x = 0; x < 4; ++x) row.SetWord(x, 0, 10 + x);
  MemoryDC half(MemoryDC::Section(MakeInfo(2, -1, 32)));
  ASSERT_TRUE(StretchBlt(half.Dc(), 0, 0, 2, 1, row.Dc(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_TRUE(half.Word(0, 0) == 10 || half.Word(0, 0) == 11);
  EXPECT_TRUE(half.Word(1, 0) == 12 || half.Word(1, 0) == 13);

  // A one-bit mask stretched into colour, and colour stretched into one bit.
  MemoryDC mask(CreateBitmap(2, 1, 1, 1, nullptr));
  mask.SetBit(1, 0, 1);
  MemoryDC wide(MemoryDC::Section(MakeInfo(4, -1, 32)));
  ASSERT_TRUE(StretchBlt(wide.Dc(), 0, 0, 4, 1, mask.Dc(), 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(Words(wide), (std::vector<std::uint32_t>{0, 0, 0x00FFFFFF, 0x00FFFFFF}));
  MemoryDC narrow(CreateBitmap(1, 1, 1, 1, nullptr));
  SetBkColor(wide.Dc(), Rgb(255, 255, 255));
  ASSERT_TRUE(StretchBlt(narrow.Dc(), 0, 0, 1, 1, wide.Dc(), 2, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(narrow.Bit(0, 0), 1);
}

TEST(GdiBlit, PixelsOutsideEitherBitmapAreLeftAlone) {
  MemoryDC source(MemoryDC::Section(MakeInfo(2, -2, 32)));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) source.SetWord(x, y, 0x100 + 2 * y + x);
  MemoryDC dest(MemoryDC::Section(MakeInfo(3, -3, 32)));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) dest.SetWord(x, y, 7);
  // Half of it hangs over the destination's top-left corner, the source runs out at the
  // right and at the bottom.
  ASSERT_TRUE(BitBlt(dest.Dc(), -1, -1, 3, 3, source.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(Words(dest), (std::vector<std::uint32_t>{0x103, 7, 7, 7, 7, 7, 7, 7, 7}));
  ASSERT_TRUE(BitBlt(dest.Dc(), 1, 1, 5, 5, source.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(Words(dest), (std::vector<std::uint32_t>{0x103, 7, 7, 7, 0x100, 0x101, 7, 0x102, 0x103}));
  ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 3, 3, source.Dc(), 5, 5, 2, 2, SRCCOPY));
  EXPECT_EQ(dest.Word(0, 0), 0x103u);
}

TEST(GdiBlit, ABlitWithinOneBitmapReadsThePixelsAsTheyWere) {
  MemoryDC m(MemoryDC::Section(MakeInfo(4, -1, 32)));
  for (int x = 0; x < 4; ++x) m.SetWord(x, 0, 1 + x);
  ASSERT_TRUE(BitBlt(m.Dc(), 1, 0, 3, 1, m.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(Words(m), (std::vector<std::uint32_t>{1, 1, 2, 3}));
}

TEST(GdiBlit, StretchDIBitsColoursByTheTableAndCountsBottomUpRowsFromTheBottom) {
  const std::vector<RGBQUAD> table = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  // 2 x 2 bottom-up: the first memory row is the picture's bottom row.
  struct Case {
    int bits;
    std::vector<std::uint8_t> memory;  // two rows of 4 bytes
  };
  const std::vector<Case> cases = {
      {8, {2, 0, 0, 0, 1, 0, 0, 0}},        // bottom: blue red; top: green red
      {4, {0x20, 0, 0, 0, 0x10, 0, 0, 0}},  // the same as 4-bit indices
      {1, {0x80, 0, 0, 0, 0x80, 0, 0, 0}},  // bottom: green red; top: green red
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    TBitmapInfo256 info = MakeInfo(2, 2, c.bits, table);
    MemoryDC dest(MemoryDC::Section(MakeInfo(2, -2, 32)));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) dest.SetWord(x, y, 0xFF777777);
    EXPECT_EQ(StretchDIBits(dest.Dc(), 0, 0, 2, 2, 0, 0, 2, 2, c.memory.data(), info.Get(),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    const std::uint32_t bottomLeft = c.bits == 1 ? kGreen : kBlue;
    EXPECT_EQ(Words(dest), (std::vector<std::uint32_t>{kGreen, kRed, bottomLeft, kRed}));

    // Source row 0 of a bottom-up DIB is its bottom row.
    EXPECT_EQ(StretchDIBits(dest.Dc(), 0, 0, 1, 1, 0, 0, 1, 1, c.memory.data(), info.Get(),
                            DIB_RGB_COLORS, SRCCOPY),
              1);
    EXPECT_EQ(dest.Word(0, 0), bottomLeft);
  }

  // 24 bits, stretched twice as wide.
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 0, 0};
  TBitmapInfo256 info = MakeInfo(2, 1, 24);
  MemoryDC dest(MemoryDC::Section(MakeInfo(4, -1, 32)));
  ASSERT_EQ(StretchDIBits(dest.Dc(), 0, 0, 4, 1, 0, 0, 2, 1, rgb.data(), info.Get(),
                          DIB_RGB_COLORS, SRCCOPY),
            1);
  EXPECT_EQ(Words(dest), (std::vector<std::uint32_t>{0x030201, 0x030201, 0x060504, 0x060504}));
}

TEST(GdiBlit, CompatibleBitmapsTakeTheFormatOfWhatTheContextHolds) {
  const std::size_t before = GdiLiveObjectCount();
  {
    // A new memory context holds its one-bit stock bitmap: compatible means one bit.
    const HDC fresh = CreateCompatibleDC(0);
    const HBITMAP mono = CreateCompatibleBitmap(fresh, 3, 2);
    ASSERT_NE(mono, 0u);
    EXPECT_EQ(GdiObjectAs<TGdiBitmap>(mono)->BitCount, 1);
    DeleteObject(mono);
    DeleteDC(fresh);

    MemoryDC dest(MemoryDC::Section(MakeInfo(3, -2, 32)));
    const HBITMAP colour = CreateCompatibleBitmap(dest.Dc(), 3, 2);
    ASSERT_NE(colour, 0u);
    EXPECT_EQ(GdiObjectAs<TGdiBitmap>(colour)->BitCount, 32);
    EXPECT_EQ(CreateCompatibleBitmap(dest.Dc(), 0, 2), 0u);
    DeleteObject(colour);

    // A DIB turned into the destination's format: 1 x 2, 8 bits, bottom-up.
    TBitmapInfo256 info = MakeInfo(1, 2, 8, {{10, 20, 30, 0}, {40, 50, 60, 0}});
    const std::vector<std::uint8_t> pixels = {1, 0, 0, 0, 0, 0, 0, 0};
    MemoryDC picture(
        CreateDIBitmap(dest.Dc(), &info.bmiHeader, CBM_INIT, pixels.data(), info.Get(), DIB_RGB_COLORS),
        dest.Dc());
    EXPECT_EQ(picture.Bitmap().BitCount, 32);
    EXPECT_FALSE(picture.Bitmap().IsDibSection);
    EXPECT_EQ(Words(picture), (std::vector<std::uint32_t>{0x1E140A, 0x3C3228}));
  }
  EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST(GdiBlit, ABitmap32sContextDrawsIntoItsOwnPixels) {
  const std::size_t before = GdiLiveObjectCount();
  {
    TBitmap32 bitmap;
    bitmap.SetSize(2, 1);
    MemoryDC source(MemoryDC::Section(MakeInfo(2, -1, 32)));
    source.SetWord(0, 0, 0x80102030);
    source.SetWord(1, 0, 0x00405060);
    ASSERT_TRUE(BitBlt(bitmap.Handle(), 0, 0, 2, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(bitmap.Pixel(0, 0), 0x80102030u);
    EXPECT_EQ(bitmap.Pixel(1, 0), 0x00405060u);
    EXPECT_EQ(bitmap.Handle(), bitmap.Handle());

    // A new size gives a new context over the new pixels; rows run from the top.
    bitmap.SetSize(1, 2);
    ASSERT_TRUE(BitBlt(bitmap.Handle(), 0, 1, 1, 1, source.Dc(), 1, 0, SRCCOPY));
    EXPECT_EQ(bitmap.Pixel(0, 0), 0u);
    EXPECT_EQ(bitmap.Pixel(0, 1), 0x00405060u);
  }
  EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST(GdiBlit, ASectionComesZeroedWhenItsMemoryWasABitmapsBefore) {
  // Work bitmaps come and go at one size; the memory they leave may serve the next one.
  for (int round = 0; round < 3; ++round) {
    MemoryDC m(MemoryDC::Section(MakeInfo(64, -64, 32)));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(m.Word(x, y), 0u) << round;
        m.SetWord(x, y, 0xDEADBEEF);
      }
  }
}

}  // namespace
