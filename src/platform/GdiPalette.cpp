#include "platform/GdiPalette.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr COLORREF Rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }

// Our desktop's scheme: light grey faces, white windows, black text, blue selection.
constexpr std::array<COLORREF, 31> kSystemColours = {
    Rgb(200, 200, 200),  //  0 scroll bar
    Rgb(0, 0, 0),        //  1 desktop
    Rgb(153, 180, 209),  //  2 active caption
    Rgb(191, 205, 219),  //  3 inactive caption
    Rgb(240, 240, 240),  //  4 menu
    Rgb(255, 255, 255),  //  5 window
    Rgb(100, 100, 100),  //  6 window frame
    Rgb(0, 0, 0),        //  7 menu text
    Rgb(0, 0, 0),        //  8 window text
    Rgb(0, 0, 0),        //  9 caption text
    Rgb(180, 180, 180),  // 10 active border
    Rgb(244, 247, 252),  // 11 inactive border
    Rgb(171, 171, 171),  // 12 application workspace
    Rgb(51, 153, 255),   // 13 highlight
    Rgb(255, 255, 255),  // 14 highlight text
    Rgb(240, 240, 240),  // 15 button face
    Rgb(160, 160, 160),  // 16 button shadow
    Rgb(109, 109, 109),  // 17 grey text
    Rgb(0, 0, 0),        // 18 button text
    Rgb(67, 78, 84),     // 19 inactive caption text
    Rgb(255, 255, 255),  // 20 button highlight
    Rgb(105, 105, 105),  // 21 dark 3-D shadow
    Rgb(227, 227, 227),  // 22 light 3-D
    Rgb(0, 0, 0),        // 23 tooltip text
    Rgb(255, 255, 225),  // 24 tooltip background
    0,                   // 25 has no colour
    Rgb(0, 102, 204),    // 26 hot-tracked item
    Rgb(185, 209, 234),  // 27 active caption gradient
    Rgb(215, 228, 242),  // 28 inactive caption gradient
    Rgb(51, 153, 255),   // 29 menu highlight
    Rgb(240, 240, 240),  // 30 menu bar
};

TGdiPalette* PaletteOf(HPALETTE palette) { return GdiObjectAs<TGdiPalette>(palette); }

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palVersion != kLogPaletteVersion ||
      palette->palNumEntries == 0)
    return 0;
  auto object = std::make_unique<TGdiPalette>();
  object->Entries.resize(palette->palNumEntries);
  // The record is longer than LOGPALETTE declares: read the entries as bytes.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(palette) + offsetof(LOGPALETTE, palPalEntry);
  std::memcpy(object->Entries.data(), raw, object->Entries.size() * sizeof(PALETTEENTRY));
  return GdiAddObject(std::move(object));
}

std::uint32_t GetPaletteEntries(HPALETTE palette, std::uint32_t start, std::uint32_t count,
                                PALETTEENTRY* entries) {
  const TGdiPalette* object = PaletteOf(palette);
  if (object == nullptr) return 0;
  const std::size_t size = object->Entries.size();
  if (entries == nullptr) return static_cast<std::uint32_t>(size);
  if (start >= size) return 0;
  const std::size_t n = std::min<std::size_t>(count, size - start);
  std::memcpy(entries, object->Entries.data() + start, n * sizeof(PALETTEENTRY));
  return static_cast<std::uint32_t>(n);
}

std::uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  const TGdiPalette* object = PaletteOf(palette);
  if (object == nullptr) return CLR_INVALID;
  const int r = colour & 0xFF;
  const int g = colour >> 8 & 0xFF;
  const int b = colour >> 16 & 0xFF;
  std::uint32_t best = 0;
  int bestDistance = -1;
  for (std::size_t i = 0; i < object->Entries.size(); ++i) {
    const PALETTEENTRY& e = object->Entries[i];
    const int dr = e.peRed - r;
    const int dg = e.peGreen - g;
    const int db = e.peBlue - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = static_cast<std::uint32_t>(i);
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  return best;
}

COLORREF GetSysColor(int index) {
  if (index < 0 || index >= static_cast<int>(kSystemColours.size())) return 0;
  return kSystemColours[static_cast<std::size_t>(index)];
}

COLORREF ColorToRGB(COLORREF colour) {
  if ((colour & kSystemColourFlag) != 0) return GetSysColor(static_cast<int>(colour & 0xFF));
  return colour;
}
