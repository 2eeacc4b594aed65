#pragma once
// libpng's own decoding to 8-bit RGBA, as a reader of PNG files shows them: palettes and
// low grey depths expanded, tRNS turned into alpha, 16-bit samples cut to their high byte,
// grey spread to red, green and blue, alpha 255 added where the file has none.

#include <cstdint>
#include <string>
#include <vector>

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = 0;
  int bitDepth = 0;
  int interlace = 0;
  bool hasGamma = false;
  std::uint32_t gamma = 0;         // times 100000
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows from the top
  std::string error;               // libpng's message when it refused the file

  const std::uint8_t* Pixel(std::uint32_t x, std::uint32_t y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// False (with `error`) when libpng refuses the file.
bool LibpngDecodeRgba(const std::vector<std::uint8_t>& file, RgbaImage& out);
