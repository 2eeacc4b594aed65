#pragma once
// How transparent a decoded picture is, and the two drawing roads that are not a plain
// stretched copy: the key-colour road through one-bit masks and the graded alpha blend.
// The image's own drawing methods are declared with TPNGObject (PngImage.h).

#include <cstdint>

#include "platform/Gdi.h"

struct TRect;

enum TTransparencyKind : std::uint8_t {
  tkNone = 0,      // opaque
  tkOneColor = 1,  // one colour is transparent
  tkPartial = 2,   // graded alpha per pixel or per palette entry
};

// The header of the graded blend's 32-bit work bitmap. Each blend writes its width and its
// negated height (rows top-down) here before copying it, so two blends must not overlap.
extern BITMAPINFOHEADER BlendDibHeader;

// Draws the DIB `bits` (described by `info`, whose colour table also colours it) stretched
// into `rect` of `dc`, leaving the destination's pixels wherever the picture's colour is
// `key`.
void MaskBlitKeyColor(HDC dc, const void* bits, const BITMAPINFO* info, const TRect& rect,
                      COLORREF key);
