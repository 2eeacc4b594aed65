// The software graphics interface's palettes, system colours, bitmap descriptions, pixel
// copies in other formats and the screen's device context.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "GdiFixtures.h"
#include "platform/Gdi.h"
#include "platform/GdiBlit.h"
#include "platform/GdiPalette.h"
#include "platform/GdiQuery.h"

namespace {

// A DIB section with the given colours, its rows filled by the caller.
HBITMAP Section(TBitmapInfo256& info, std::uint8_t** bits) {
  void* p = nullptr;
  // The context may be 0 because DIB_RGB_COLORS takes the colours from info's own table. The
  // pixels belong to the bitmap, so the pointer is good until the handle is deleted.
  const HBITMAP h = CreateDIBSection(0, info.Get(), DIB_RGB_COLORS, &p, nullptr, 0);
  *bits = static_cast<std::uint8_t*>(p);
  return h;
}

// Takes at most four entries: the copy into palPalEntry checks no bounds. The caller owns the
// palette and deletes it.
HPALETTE PaletteOf(std::initializer_list<PALETTEENTRY> entries) {
  TLogPaletteOf<4> log;
  log.palNumEntries = static_cast<std::uint16_t>(entries.size());
  std::copy(entries.begin(), entries.end(), log.palPalEntry);
  return CreatePalette(log.AsLogPalette());
}

TEST(GdiPalette, EntriesComeBackAsGivenAndThePaletteIsFreed) {
  const std::size_t before = GdiLiveObjectCount();
  const HPALETTE p = PaletteOf({{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}});
  ASSERT_NE(p, 0u);
  EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 3u);
  // The request for 256 entries at 1 is larger than this array. It relies on the count being cut
  // to 3 - 1 = 2, so got[0] is entry 1 and got[1] is entry 2.
  std::array<PALETTEENTRY, 4> got{};
  // A request beyond the end gives what is there.
  EXPECT_EQ(GetPaletteEntries(p, 1, 256, got.data()), 2u);
  EXPECT_EQ(got[0].peRed, 40);
  EXPECT_EQ(got[1].peBlue, 90);
  EXPECT_EQ(GetPaletteEntries(p, 3, 1, got.data()), 0u);
  std::uint16_t count = 0;
  // For a palette, GetObject gives the number of entries as a 16-bit value, hence the size of 2.
  EXPECT_EQ(GetObject(p, 2, &count), 2);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(DeleteObject(p));
  EXPECT_EQ(GdiLiveObjectCount(), before);
  EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 0u);
}

TEST(GdiPalette, RefusesOtherVersionsAndEmptyPalettes) {
  TLogPaletteOf<1> log;
  log.palVersion = 0x200;
  EXPECT_EQ(CreatePalette(log.AsLogPalette()), 0u);
  // The version is put right first, so that the empty table alone can cause the next refusal.
  log.palVersion = kLogPaletteVersion;
  log.palNumEntries = 0;
  EXPECT_EQ(CreatePalette(log.AsLogPalette()), 0u);
  EXPECT_EQ(CreatePalette(nullptr), 0u);
}

TEST(GdiPalette, NearestIndexByDistanceWithTheLowestIndexAmongEquals) {
  const HPALETTE p = PaletteOf({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}});
  EXPECT_EQ(GetNearestPaletteIndex(p, 0x0000FF), 1u);  // red, at 1 and 3
  // A COLORREF holds red in its low byte, so this is blue 240, red 16. It lies 15 and 16 steps
  // from entry 2, but 240 and 16 from black.
  EXPECT_EQ(GetNearestPaletteIndex(p, 0xF00010), 2u);  // mostly blue
  EXPECT_EQ(GetNearestPaletteIndex(p, 0x101010), 0u);
  // Red 128 is nearer red, 127 nearer black.
  EXPECT_EQ(GetNearestPaletteIndex(p, 0x000080), 1u);
  // 127 steps from black against 128 from red; one more step of red, as above, turns the choice
  // round.
  EXPECT_EQ(GetNearestPaletteIndex(p, 0x00007F), 0u);
  EXPECT_EQ(GetNearestPaletteIndex(0, 0), CLR_INVALID);
  DeleteObject(p);
}

TEST(GdiPalette, SystemColoursNameTheSchemeAndOtherValuesStand) {
  EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
  EXPECT_EQ(ColorToRGB(clWindowText), 0u);
  EXPECT_EQ(ColorToRGB(0x00123456), 0x00123456u);
  EXPECT_EQ(ColorToRGB(0x800000FF), 0u);  // no system colour 255
  // The top byte must be clear, since ColorToRGB reads a value such as 0x800000FF as naming a
  // system colour.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(GetSysColor(i) >> 24, 0u) << i;
}

TEST(GdiQuery, ObjectDescribesSectionsInTheirRowOrder) {
  for (const int height : {3, -3}) {
    TBitmapInfo256 info = MakeInfo(5, height, 24);
    std::uint8_t* bits = nullptr;
    const HBITMAP h = Section(info, &bits);
    BITMAP record;
    // A null buffer asks for the size a full record needs.
    EXPECT_EQ(GetObject(h, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    ASSERT_EQ(GetObject(h, sizeof record, &record), static_cast<int>(sizeof record));
    EXPECT_EQ(record.bmWidth, 5);
    EXPECT_EQ(record.bmHeight, height);
    // 5 pixels of 3 bytes make 15, rounded up to a multiple of 4.
    EXPECT_EQ(record.bmWidthBytes, 16);
    EXPECT_EQ(record.bmPlanes, 1);
    EXPECT_EQ(record.bmBitsPixel, 24);
    EXPECT_EQ(record.bmBits, bits);
    // A buffer one byte short gets no partial record; the call returns 0.
    EXPECT_EQ(GetObject(h, sizeof record - 1, &record), 0);
    DeleteObject(h);
  }
  const HDC dc = CreateCompatibleDC(0);
  BITMAP record;
  EXPECT_EQ(GetObject(dc, sizeof record, &record), 0);
  EXPECT_EQ(GetObject(0, sizeof record, &record), 0);
  DeleteDC(dc);
}

// GetDIBits wants a live context even though the bitmap is not selected into it, so each test gets
// a fresh one.
struct GdiBitsFixture : ::testing::Test {
  void SetUp() override { dc = CreateCompatibleDC(0); }
  void TearDown() override { DeleteDC(dc); }
  HDC dc = 0;
};

TEST_F(GdiBitsFixture, IndexedSourceKeepsIndicesAndColoursOrGivesColours) {
  // A 4-bit 3 x 2 picture, rows bottom-up: top row 1 2 3, bottom row 0 1 2.
  TBitmapInfo256 info = MakeInfo(3, 2, 4);
  // Blue is 10 * i and red is i, so a colour read back tells which index it came from: entry 3 is
  // blue 30, red 3.
  for (int i = 0; i < 4; ++i) info.bmiColors[i] = RGBQUAD{std::uint8_t(10 * i), 0, std::uint8_t(i), 0};
  std::uint8_t* bits = nullptr;
  const HBITMAP h = Section(info, &bits);
  // Two pixels to a byte, the left one in the high half: 0x01 0x20 is 0 1 2. Rows are padded to 4
  // bytes, so the top row starts at bits[4].
  bits[0] = 0x01; bits[1] = 0x20;  // bottom row
  bits[4] = 0x12; bits[5] = 0x30;  // top row

  TBitmapInfo256 out8 = MakeInfo(3, 2, 8);
  std::uint8_t rows8[8] = {};
  // Both heights are positive, so the rows keep their memory order, bottom row first, each with
  // one byte of padding.
  ASSERT_EQ(GetDIBits(dc, h, 0, 2, rows8, out8.Get(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(std::vector<std::uint8_t>(rows8, rows8 + 8),
            (std::vector<std::uint8_t>{0, 1, 2, 0, 1, 2, 3, 0}));
  EXPECT_EQ(out8.bmiColors[3].rgbBlue, 30);
  EXPECT_EQ(out8.bmiColors[3].rgbRed, 3);
  EXPECT_EQ(out8.bmiColors[16].rgbBlue, 0);

  // Top-down 24 bits, only the second scan line: the bottom row.
  TBitmapInfo256 out24 = MakeInfo(3, -2, 24);
  std::uint8_t rows24[12] = {};
  ASSERT_EQ(GetDIBits(dc, h, 1, 5, rows24, out24.Get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(rows24, rows24 + 9),
            (std::vector<std::uint8_t>{0, 0, 0, 10, 0, 1, 20, 0, 2}));
  EXPECT_EQ(GetDIBits(dc, h, 2, 1, rows24, out24.Get(), DIB_RGB_COLORS), 0);
  DeleteObject(h);
}

TEST_F(GdiBitsFixture, TrueColourIntoFewerBitsBuildsTheTableFromThePixels) {
  // 24 bits, 3 x 1: red, blue, a nearly red third colour.
  TBitmapInfo256 info = MakeInfo(3, 1, 24);
  std::uint8_t* bits = nullptr;
  const HBITMAP h = Section(info, &bits);
  // Blue, green, red for each pixel.
  const std::uint8_t pixels[9] = {0, 0, 255, 255, 0, 0, 0, 0, 250};
  std::memcpy(bits, pixels, 9);

  TBitmapInfo256 out1 = MakeInfo(3, 1, 1);
  std::uint8_t row[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(GetDIBits(dc, h, 0, 1, row, out1.Get(), DIB_RGB_COLORS), 1);
  // The table is filled in the order the colours first appear: red becomes 0 and blue 1, leaving
  // no room for the third.
  EXPECT_EQ(out1.bmiColors[0].rgbRed, 255);
  EXPECT_EQ(out1.bmiColors[1].rgbBlue, 255);
  EXPECT_EQ(row[0] >> 5, 0b010);  // the third pixel takes red, the nearer
  EXPECT_EQ(row[0] & 0x1F, 0x1F);  // bits past the row's pixels are left alone
  DeleteObject(h);
}

TEST_F(GdiBitsFixture, RefusesWhatItCannotCopy) {
  // Each refused call below differs from the accepted last one in a single argument: width, depth,
  // context, bitmap handle or buffer. That last call shows the rest of the setup is valid.
  TBitmapInfo256 info = MakeInfo(4, 2, 8);
  std::uint8_t* bits = nullptr;
  const HBITMAP h = Section(info, &bits);
  std::uint8_t buffer[64] = {};
  TBitmapInfo256 wide = MakeInfo(5, 2, 8);
  TBitmapInfo256 odd = MakeInfo(4, 2, 16);
  TBitmapInfo256 good = MakeInfo(4, 2, 8);
  EXPECT_EQ(GetDIBits(dc, h, 0, 2, buffer, wide.Get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(dc, h, 0, 2, buffer, odd.Get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(0, h, 0, 2, buffer, good.Get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(dc, dc, 0, 2, buffer, good.Get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(dc, h, 0, 2, nullptr, good.Get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(dc, h, 0, 2, buffer, good.Get(), DIB_RGB_COLORS), 2);
  DeleteObject(h);
}

TEST(GdiQuery, ScreenContextIsGivenBackOnce) {
  const std::size_t before = GdiLiveObjectCount();
  const HDC screen = GetDC(0);
  ASSERT_NE(screen, 0u);
  const HBITMAP compatible = CreateCompatibleBitmap(screen, 2, 2);
  // The screen counts as a 32-bit device, unlike a new memory context, whose stock bitmap has one
  // bit.
  EXPECT_EQ(GdiObjectAs<TGdiBitmap>(compatible)->BitCount, 32);
  DeleteObject(compatible);
  EXPECT_EQ(GetDC(7), 0u);
  const HDC memory = CreateCompatibleDC(0);
  // ReleaseDC turns down a memory context and leaves it alive, so it still has to go through
  // DeleteDC below.
  EXPECT_EQ(ReleaseDC(0, memory), 0);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
  EXPECT_EQ(ReleaseDC(0, screen), 0);
  DeleteDC(memory);
  EXPECT_EQ(GdiLiveObjectCount(), before);
}

}  // namespace
