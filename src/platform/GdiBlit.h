#pragma once
// Blits of the software graphics interface: device-dependent and one-bit bitmaps, the
// background and text colours of a device context, bit and stretch blits with four raster
// operations, and DIB-to-device copies.
//
// How colours meet across formats, as on the real system:
//  - colour to one bit: a source pixel equal to the source context's background colour
//    becomes 1, every other pixel 0;
//  - one bit to colour (a one-bit bitmap that is not a DIB section): 1 takes the destination
//    context's background colour, 0 its text colour;
//  - colour to colour: through the colour tables; into 1, 4 or 8 bits the nearest entry;
//  - a DIB (StretchDIBits, CreateDIBitmap) always by its colour table, and into a one-bit
//    device-dependent bitmap as the nearer of black and white.
// A raster operation combines whole destination pixels: all 32 bits of a 32-bit pixel, the
// index of an indexed one. A colour that comes from another format has 0 in its fourth byte.
// Unequal sizes stretch by nearest pixel; pixels whose source lies outside the source
// bitmap, and pixels outside the destination, are left alone.

#include <cstdint>

#include "platform/Gdi.h"

inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr std::uint32_t SRCAND = 0x008800C6;
inline constexpr std::uint32_t SRCPAINT = 0x00EE0086;

inline constexpr std::uint32_t CBM_INIT = 4;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// A bitmap in the format of what `dc` holds: the selected bitmap's (a new memory context's
// one-bit stock bitmap gives one bit, as on the real system); a context with no bitmap at
// all gives its device depth. 0 when the size is not positive or cannot be held.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A one-bit device-dependent bitmap; `bits`, when given, holds rows padded to 16 bits.
// Other plane and bit counts are not supported and answer 0.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount,
                     const void* bits);
// A compatible bitmap of the header's size, with CBM_INIT filled from the DIB `bits`
// described by `info` (colours by DIB_RGB_COLORS).
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t init,
                       const void* bits, const BITMAPINFO* info, std::uint32_t usage);

// Both answer the colour before, CLR_INVALID for a handle that is no context.
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);

// False when a handle is wrong or the raster operation is not one of the four.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, std::uint32_t rop);
// A negative width or height mirrors.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, std::uint32_t rop);
// The source rectangle is in DIB coordinates: for a bottom-up DIB sourceY counts from the
// bottom row. Answers the number of source rows, 0 on failure.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                  std::uint32_t usage, std::uint32_t rop);
