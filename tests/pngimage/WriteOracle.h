#pragma once
// The stock libpng as the judge of what the writer wrote: a strict reading (every warning
// and every benign error recorded) that keeps samples as the file holds them, 16-bit samples
// as two bytes, packed samples one per byte.

#include <cstdint>
#include <string>
#include <vector>

struct StrictImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = 0;
  int bitDepth = 0;
  int interlace = 0;
  int channels = 0;
  int sampleBytes = 1;                // 2 for 16-bit files
  std::vector<std::uint8_t> samples;  // rows from the top
  std::vector<std::uint8_t> palette;  // r, g, b per entry
  std::vector<std::string> warnings;
  std::string error;

  // Sample c of pixel (x, y) as the file's value (0 to 65535 for 16 bits).
  int Sample(std::uint32_t x, std::uint32_t y, int c) const {
    const std::size_t at =
        ((static_cast<std::size_t>(y) * width + x) * channels + c) * static_cast<std::size_t>(sampleBytes);
    return sampleBytes == 2 ? samples[at] << 8 | samples[at + 1] : samples[at];
  }
};

// False (with `error`) when libpng refuses the file.
bool StrictLibpngDecode(const std::vector<std::uint8_t>& file, StrictImage& out);

// The chunk frames of a PNG stream after its signature: type and data length, in order.
struct ChunkFrame {
  std::string type;
  std::uint32_t length = 0;
  std::size_t dataAt = 0;
};
std::vector<ChunkFrame> ChunkFrames(const std::vector<std::uint8_t>& file);
// The data of every IDAT chunk, joined, and inflated; empty with `ok` false when it is not
// one complete zlib stream.
std::vector<std::uint8_t> InflatedImageData(const std::vector<std::uint8_t>& file, bool& ok);
