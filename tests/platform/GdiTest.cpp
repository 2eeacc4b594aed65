// The software graphics interface: handles, memory contexts and DIB sections.

#include <gtest/gtest.h>

#include <cstring>

#include "GdiFixtures.h"
#include "platform/Gdi.h"

namespace {

HBITMAP Section(const TBitmapInfo256& info, void** bits) {
  return CreateDIBSection(0, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, bits,
                          nullptr, 0);
}

TEST(GdiSections, LayoutOfEveryDepth) {
  struct Case {
    int bits, width, stride;
  };
  // The stride is the row's bits rounded up to whole 4-byte words: 33 one-bit pixels need 5 bytes
  // and take 8, while 5 four-bit pixels need 3 and take 4.
  for (const auto& c : {Case{1, 33, 8}, Case{4, 5, 4}, Case{8, 5, 8}, Case{24, 5, 16}, Case{32, 3, 12}}) {
    TBitmapInfo256 info = MakeInfo(c.width, -2, c.bits);
    info.bmiColors[1] = RGBQUAD{1, 2, 3, 0};
    void* bits = nullptr;
    const HBITMAP h = Section(info, &bits);
    ASSERT_NE(h, 0u) << c.bits;
    auto* bitmap = GdiObjectAs<TGdiBitmap>(h);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Bits(), bits);
    EXPECT_EQ(bitmap->Stride, c.stride);
    EXPECT_TRUE(bitmap->TopDown);
    // The sign of the height moves into TopDown; Height itself is stored positive.
    EXPECT_EQ(bitmap->Height, 2);
    EXPECT_EQ(bitmap->Row(1), static_cast<std::uint8_t*>(bits) + c.stride);
    const auto* p = static_cast<const std::uint8_t*>(bits);
    EXPECT_TRUE(std::all_of(p, p + 2 * c.stride, [](auto b) { return b == 0; }));
    EXPECT_EQ(bitmap->Colors.size(), c.bits <= 8 ? (1u << c.bits) : 0u);
    if (c.bits <= 8) {
      EXPECT_EQ(bitmap->Colors[1].rgbRed, 3);
    }
    EXPECT_TRUE(DeleteObject(h));
    EXPECT_EQ(GdiObjectOf(h), nullptr);
  }
}

TEST(GdiSections, RefusedRequestsMakeNothing) {
  const std::size_t before = GdiLiveObjectCount();
  // Starts as a non-null value, so the check in the loop proves that a refused call clears the
  // pointer.
  void* bits = reinterpret_cast<void*>(1);
  // In turn: no width, no height, two unsupported depths, and 60000 x 60000 x 4 bytes, about 14.4
  // billion, which does not fit in 32 bits.
  for (const TBitmapInfo256& info : {MakeInfo(0, 4, 8), MakeInfo(4, 0, 8), MakeInfo(4, 4, 2),
                                     MakeInfo(4, 4, 16), MakeInfo(60000, 60000, 32)}) {
    EXPECT_EQ(Section(info, &bits), 0u);
    EXPECT_EQ(bits, nullptr);
  }
  EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST(GdiContexts, SelectedBitmapsStayUntilTheirContextGoes) {
  const std::size_t before = GdiLiveObjectCount();
  const HDC dc = CreateCompatibleDC(0);
  ASSERT_NE(dc, 0u);
  void* bits = nullptr;
  const HBITMAP bitmap = Section(MakeInfo(2, 2, 24), &bits);
  // SelectObject returns the bitmap it replaces. The stock one must be kept, because selecting it
  // again is what releases ours for deletion.
  const HGDIOBJ stock = SelectObject(dc, bitmap);
  EXPECT_NE(stock, 0u);
  EXPECT_FALSE(DeleteObject(bitmap));  // still selected
  EXPECT_FALSE(DeleteObject(dc));      // contexts go by DeleteDC
  // A bitmap lives in one memory context at a time.
  const HDC other = CreateCompatibleDC(dc);
  // The refused selection leaves the bitmap in dc, as the next line shows by getting it back from
  // there.
  EXPECT_EQ(SelectObject(other, bitmap), 0u);
  EXPECT_EQ(SelectObject(dc, stock), bitmap);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GdiLiveObjectCount(), before);
}

}  // namespace
