#pragma once
// Conversion between the PNG image and the class library's bitmaps and clipboard. The
// image's own operations are declared with TPNGObject (PngImage.h); this is the routine
// that fills a header chunk from a bitmap.

#include "platform/Gdi.h"
#include "platform/GdiQuery.h"

class TChunkIHDR;

// The header and a new picture from the bitmap that `record` describes: below 16 bits per
// pixel a palette picture of that depth with the bitmap's colours, otherwise 8-bit RGB
// (alpha dropped). The height is taken without its sign.
void HeaderFromBitmap(TChunkIHDR& header, HBITMAP handle, const BITMAP& record);
