#pragma once
// Rows of a device-independent bitmap turned into the 32-bit bitmap's ARGB words: the inner
// loop of every BMP and JPEG frame load, one tight loop per pixel layout.

#include <cstdint>
#include <vector>

#include "platform/Bitmap32.h"

// `count` pixels of a row of `bits` bits per pixel into `out`:
// 1, 4 and 8 bits are indices (most significant bits first) into `table`, which holds an
// ARGB word for every index the depth can name; 24 bits are blue, green, red with alpha 255;
// 32 bits are blue, green, red and the alpha.
void DibRowToArgb(const std::uint8_t* row, int bits, const TColor32* table, TColor32* out,
                  int count);

// One way of spreading a 24-bit row (the 24-bit case of DibRowToArgb).
using BgrRowFunction = void (*)(const std::uint8_t* bgr, TColor32* out, int count);
// Every way this processor can run, the plain loop first; DibRowToArgb uses the last.
// Tests hold them all to the same results.
std::vector<BgrRowFunction> BgrRowFunctions();
