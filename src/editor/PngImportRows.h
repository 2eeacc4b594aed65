#pragma once
// Rows of a decoded PNG picture turned into a frame's 32-bit words (alpha in the top byte,
// then red, green, blue), each destination word written once. The colours are straight, not
// multiplied by their alpha, and a pixel of alpha 0 is the word 0.

#include <cstdint>

namespace pngrows {

using Word = std::uint32_t;

// 24-bit DIB pixels (blue, green, red), opaque, but a pixel whose colour is `key`
// (0x00RRGGBB) is 0. Plain opaque and indexed rows are the platform's DibRowToArgb.
void BgrKey(const std::uint8_t* bgr, Word* out, int n, Word key);
// 24-bit DIB pixels with one alpha byte each.
void BgrAlpha(const std::uint8_t* bgr, const std::uint8_t* alpha, Word* out, int n);
// Grey samples, each standing for itself in red, green and blue, opaque.
void Grey(const std::uint8_t* grey, Word* out, int n);
// The same with one alpha byte each.
void GreyAlpha(const std::uint8_t* grey, const std::uint8_t* alpha, Word* out, int n);
// The highest index of a row of indexed DIB pixels.
unsigned HighestIndex(const std::uint8_t* row, int bitCount, int n);

}  // namespace pngrows
