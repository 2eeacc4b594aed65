#pragma once
// Single pixels of the decoded picture as colour values (red in the low byte), one reader
// and one writer per pixel layout of the picture. They take coordinates inside the picture;
// TPNGObject::ReadPixel and WritePixel (PngImage.h) check them and choose by colour type.

#include <cstdint>

#include "platform/Gdi.h"

class TPNGObject;

// Grey and palette pictures: 1, 4 or 8 bits, an index into the colour table. A palette
// pixel reads as its PLTE entry (EPngError "There is no such palette entry." beyond it), a
// grey one as the grey of its sample. A write takes the nearest colour the pixel can index.
COLORREF ReadIndexedPixel(const TPNGObject& image, std::uint32_t x, std::uint32_t y);
void WriteIndexedPixel(TPNGObject& image, std::uint32_t x, std::uint32_t y, COLORREF colour);
// Grey with alpha: the raw 8-bit grey sample; the alpha plane is not touched.
COLORREF ReadGreyPixel(const TPNGObject& image, std::uint32_t x, std::uint32_t y);
void WriteGreyPixel(TPNGObject& image, std::uint32_t x, std::uint32_t y, COLORREF colour);
// RGB and RGBA: the 24-bit pixel's blue, green and red.
COLORREF ReadRgbPixel(const TPNGObject& image, std::uint32_t x, std::uint32_t y);
void WriteRgbPixel(TPNGObject& image, std::uint32_t x, std::uint32_t y, COLORREF colour);
