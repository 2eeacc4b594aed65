#pragma once
// Questions to the software graphics interface (Gdi.h): what a bitmap or a palette is, a
// bitmap's pixels in a format of the caller's choosing, and the screen's device context.

#include <cstdint>

#include "platform/Gdi.h"

struct BITMAP {
  std::int32_t bmType = 0;
  std::int32_t bmWidth = 0;
  std::int32_t bmHeight = 0;
  std::int32_t bmWidthBytes = 0;
  std::uint16_t bmPlanes = 0;
  std::uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;
};

using HWND = std::uint32_t;

// BITMAPINFO with room for a full colour table, as GetDIBits fills it.
struct TBitmapInfo256 {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];

  BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// A bitmap fills a BITMAP: its height is negative when its rows run top-down in memory, and
// bmBits is the pixel memory of a DIB section (none for other bitmaps). A palette fills one
// 16-bit count of its entries. Answers the bytes written; with no buffer, the bytes it would
// write; 0 for a handle it cannot describe or a buffer too small.
int GetObject(HGDIOBJ object, int size, void* buffer);

// Copies scan lines start, start + 1, ... (at most `lines`) of the bitmap into `bits`, in
// the format that info's header gives: the bitmap's own width, 1, 4, 8, 24 or 32 bits,
// BI_RGB; a positive height counts scan lines from the bottom row, a negative one from the
// top. For 1, 4 and 8 bits the colour table after the header is filled: with the bitmap's
// own colours when its indices fit, otherwise with the first distinct colours of its
// pixels, the others taking the nearest of them. Answers the lines copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, void* bits,
              BITMAPINFO* info, std::uint32_t usage);

// The screen's device context (window 0; this program draws into no window), to be given
// back with ReleaseDC. Compatible bitmaps made for it have the screen's 32 bits per pixel.
HDC GetDC(HWND window);
// 1 when the context came from GetDC, 0 otherwise.
int ReleaseDC(HWND window, HDC dc);
