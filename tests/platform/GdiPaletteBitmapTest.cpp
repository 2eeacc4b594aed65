// The bitmap as the graphics interface sees it: its handle over its own pixels, handles it
// takes over, format and size changes, and the clipboard's bitmap format with its palette.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Bmp.h"
#include "platform/Clipboard.h"
#include "platform/Exception.h"
#include "platform/Gdi.h"
#include "platform/GdiBlit.h"
#include "platform/GdiPalette.h"
#include "platform/GdiQuery.h"

namespace {

// Three colours in an 8-bit bitmap: index x % 3 in every row.
void ThreeColours(TBitmap& b, int width, int height) {
  b.NewImage(width, height, pf8bit);
  b.Colors()[0] = TRGBQuad{0, 0, 255, 0};
  b.Colors()[1] = TRGBQuad{0, 255, 0, 0};
  b.Colors()[2] = TRGBQuad{255, 0, 0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>(x % 3);
}

std::uint32_t Colour(const TBitmap& b, int x, int y) {
  const std::uint8_t* row = b.ScanLine(y);
  switch (b.PixelFormat()) {
    case pf24bit: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    case pf32bit: return row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16;
    case pf1bit: {
      const TRGBQuad& c = b.Colors()[row[x / 8] >> (7 - x % 8) & 1];
      return c.rgbBlue | c.rgbGreen << 8 | c.rgbRed << 16;
    }
    case pf4bit: {
      const TRGBQuad& c = b.Colors()[row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 15];
      return c.rgbBlue | c.rgbGreen << 8 | c.rgbRed << 16;
    }
    default: {
      const TRGBQuad& c = b.Colors()[row[x]];
      return c.rgbBlue | c.rgbGreen << 8 | c.rgbRed << 16;
    }
  }
}

TEST(BitmapHandle, HandleAndCanvasWorkOnTheBitmapsOwnPixels) {
  const std::size_t before = GdiLiveObjectCount();
  {
    TBitmap b;
    ThreeColours(b, 5, 2);
    const HBITMAP h = b.Handle();
    BITMAP record;
    ASSERT_NE(GetObject(h, sizeof record, &record), 0);
    EXPECT_EQ(record.bmBitsPixel, 8);
    EXPECT_EQ(record.bmHeight, -2);  // rows from the top
    EXPECT_EQ(record.bmBits, b.ScanLine(0));
    EXPECT_EQ(b.Handle(), h);

    // Drawn through the canvas: a 1 x 1 one-bit bitmap of 1 takes the background colour,
    // the nearest entry of the colour table.
    const HDC mono = CreateCompatibleDC(0);
    const std::uint8_t one[2] = {0x80, 0};
    const HBITMAP dot = CreateBitmap(1, 1, 1, 1, one);
    const HGDIOBJ old = SelectObject(mono, dot);
    SetBkColor(b.Canvas().Handle(), 0x00FF00);
    EXPECT_TRUE(BitBlt(b.Canvas().Handle(), 3, 1, 1, 1, mono, 0, 0, SRCCOPY));
    EXPECT_EQ(b.ScanLine(1)[3], 1);
    SelectObject(mono, old);
    DeleteObject(dot);
    DeleteDC(mono);

    // A new picture, a new handle: the old one is gone.
    b.NewImage(2, 2, pf24bit);
    EXPECT_EQ(GetObject(h, sizeof record, &record), 0);
    TBitmap empty;
    EXPECT_EQ(empty.Handle(), 0u);
  }
  EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST(BitmapHandle, TakesOverAHandleAndFreesIt) {
  const std::size_t before = GdiLiveObjectCount();
  TBitmap source;
  ThreeColours(source, 4, 3);
  std::uint16_t format = 0;
  std::uintptr_t data = 0;
  HPALETTE palette = 0;
  source.SaveToClipboardFormat(format, data, palette);
  DeleteObject(palette);
  TBitmap b;
  b.SetHandle(static_cast<HBITMAP>(data));
  EXPECT_EQ(GdiObjectOf(static_cast<HGDIOBJ>(data)), nullptr);
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Colour(b, x, 2), Colour(source, x, 2)) << x;

  b.SetHandle(0);
  EXPECT_TRUE(b.Empty());
  const HDC dc = CreateCompatibleDC(0);
  EXPECT_THROW(b.SetHandle(dc), EInvalidGraphic);
  DeleteDC(dc);
  source.NewImage(0, 0, pf1bit);  // drops its handle
  EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST(BitmapHandle, FormatChangesKeepTheColours) {
  TBitmap b;
  ThreeColours(b, 7, 2);
  TBitmap original;
  ThreeColours(original, 7, 2);
  for (TPixelFormat f : {pf24bit, pf4bit, pf32bit, pf8bit}) {
    b.SetPixelFormat(f);
    EXPECT_EQ(b.PixelFormat(), f);
    for (int x = 0; x < 7; ++x) EXPECT_EQ(Colour(b, x, 1), Colour(original, x, 1)) << f << " " << x;
  }
  // Into one bit: two of the three colours fit, the third takes the nearer.
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(Colour(b, 0, 0), Colour(original, 0, 0));
  EXPECT_EQ(Colour(b, 1, 0), Colour(original, 1, 0));
}

TEST(BitmapHandle, TransparencySettingsOutliveANewPicture) {
  TBitmap b;
  ThreeColours(b, 2, 2);
  EXPECT_EQ(b.TransparentColor(), 0x0000FFu);  // the bottom-left pixel, red
  b.SetTransparentColor(clBtnFace);
  b.SetTransparent(true);
  std::uint16_t format = 0;
  std::uintptr_t data = 0;
  HPALETTE palette = 0;
  b.SaveToClipboardFormat(format, data, palette);
  b.SetHandle(static_cast<HBITMAP>(data));
  DeleteObject(palette);
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 3);
  EXPECT_TRUE(b.Transparent());
  EXPECT_EQ(b.TransparentColor(), clBtnFace);
}

TEST(BitmapHandle, NewSizeKeepsTheSharedPixels) {
  TBitmap b;
  b.NewImage(10, 2, pf1bit);
  b.Colors()[1] = TRGBQuad{255, 255, 255, 0};
  b.ScanLine(0)[0] = 0xFF;
  b.ScanLine(0)[1] = 0xC0;
  b.SetWidth(9);
  b.SetHeight(3);
  EXPECT_EQ(b.Width(), 9);
  EXPECT_EQ(b.ScanLine(0)[0], 0xFF);
  EXPECT_EQ(b.ScanLine(0)[1], 0x80);  // column 9 is gone
  EXPECT_EQ(b.ScanLine(2)[0], 0);
  EXPECT_EQ(b.Colors()[1].rgbRed, 255);
}

TEST(BitmapClipboard, BitmapFormatCarriesItsPalette) {
  TBitmap b;
  ThreeColours(b, 3, 1);
  std::uint16_t format = 0;
  std::uintptr_t data = 0;
  HPALETTE palette = 0;
  b.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  ASSERT_NE(palette, 0u);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
  Clipboard().SetAsHandle(format, data, palette);

  // Loaded with a palette of other colours, the picture takes them.
  TLogPaletteOf<1> grey;
  grey.palPalEntry[0] = PALETTEENTRY{9, 9, 9, 0};
  const HPALETTE other = CreatePalette(grey.AsLogPalette());
  TBitmap loaded;
  loaded.LoadFromClipboardFormat(CF_BITMAP, Clipboard().GetAsHandle(CF_BITMAP), other);
  EXPECT_EQ(Colour(loaded, 0, 0), 0x090909u);
  EXPECT_EQ(Colour(loaded, 1, 0), Colour(b, 1, 0));
  DeleteObject(other);

  // The clipboard keeps its picture until cleared, and then frees it.
  EXPECT_NE(GdiObjectOf(static_cast<HGDIOBJ>(data)), nullptr);
  Clipboard().Clear();
  EXPECT_EQ(GdiObjectOf(static_cast<HGDIOBJ>(data)), nullptr);
  EXPECT_EQ(GdiObjectOf(palette), nullptr);
  try {
    loaded.LoadFromClipboardFormat(CF_BITMAP, data, 0);
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Unsupported clipboard format");
  }
}

}  // namespace
