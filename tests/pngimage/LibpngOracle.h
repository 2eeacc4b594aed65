#pragma once
// The stock libpng as the reference decoder: raw samples, 16-bit samples cut to their high
// byte, packed samples one per byte, no other transformation.

#include <cstdint>
#include <string>
#include <vector>

struct OracleImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = 0;
  int bitDepth = 0;
  int interlace = 0;
  int channels = 0;
  std::vector<std::uint8_t> samples;  // width * channels bytes per row, rows from the top
  std::vector<std::uint8_t> palette;  // r, g, b per entry
  bool hasGamma = false;
  std::uint32_t gamma = 0;  // times 100000
  std::string error;        // libpng's message when it refused the file

  const std::uint8_t* Pixel(std::uint32_t x, std::uint32_t y) const {
    return samples.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

// False (with `error`) when libpng refuses the file.
bool LibpngDecode(const std::vector<std::uint8_t>& file, OracleImage& out);

// A PNG written by libpng from packed rows (PNG row bytes without their filter byte), every
// filter type allowed, so that its rows use all five; `palette` is r, g, b per entry.
std::vector<std::uint8_t> LibpngEncode(std::uint32_t width, std::uint32_t height, int colourType,
                                       int bitDepth, int interlace,
                                       const std::vector<std::uint8_t>& packedRows,
                                       const std::vector<std::uint8_t>& palette = {});
