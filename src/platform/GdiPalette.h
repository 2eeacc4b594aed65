#pragma once
// Logical palettes and the system colours of the software graphics interface (Gdi.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Gdi.h"
#include "platform/GdiBlit.h"  // CLR_INVALID

struct PALETTEENTRY {
  std::uint8_t peRed = 0;
  std::uint8_t peGreen = 0;
  std::uint8_t peBlue = 0;
  std::uint8_t peFlags = 0;
};

// The version word and the count, then the entries; callers with more entries pass a record
// of their own that starts the same way (TLogPaletteOf below).
struct LOGPALETTE {
  std::uint16_t palVersion = 0;
  std::uint16_t palNumEntries = 0;
  PALETTEENTRY palPalEntry[1];
};

template <std::size_t N>
struct TLogPaletteOf {
  std::uint16_t palVersion = 0x300;
  std::uint16_t palNumEntries = N;
  PALETTEENTRY palPalEntry[N];

  const LOGPALETTE* AsLogPalette() const { return reinterpret_cast<const LOGPALETTE*>(this); }
};

inline constexpr std::uint16_t kLogPaletteVersion = 0x300;

class TGdiPalette final : public TGdiObject {
 public:
  TGdiKind Kind() const override { return TGdiKind::Palette; }
  std::vector<PALETTEENTRY> Entries;
};

// Version 0x300 and 1 to 65535 entries; anything else fails with 0.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Copies entries start.. (at most count) and answers how many; with no buffer, answers the
// palette's number of entries. 0 for a handle that is no palette.
std::uint32_t GetPaletteEntries(HPALETTE palette, std::uint32_t start, std::uint32_t count,
                                PALETTEENTRY* entries);
// The entry nearest to the colour's red, green and blue (squared distance, the lowest index
// among equals); CLR_INVALID for a handle that is no palette.
std::uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF colour);

// A colour value whose top bit is set names a system colour by its low byte.
inline constexpr COLORREF kSystemColourFlag = 0x80000000u;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr COLORREF clBtnFace = kSystemColourFlag | COLOR_BTNFACE;
inline constexpr COLORREF clWindow = kSystemColourFlag | COLOR_WINDOW;
inline constexpr COLORREF clWindowText = kSystemColourFlag | COLOR_WINDOWTEXT;
inline constexpr COLORREF clHighlight = kSystemColourFlag | COLOR_HIGHLIGHT;

// The colour of this desktop's scheme for a system colour number; 0 for a number it lacks.
COLORREF GetSysColor(int index);
// A system colour value as the colour it names; any other value unchanged.
COLORREF ColorToRGB(COLORREF colour);
