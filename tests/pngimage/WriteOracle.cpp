/*
 * Reads a PNG file independently of the codec, in two ways. StrictLibpngDecode hands Run and
 * OnWarning to ReadFromMemoryWith, and libpng then fills a StrictImage with header, palette,
 * samples and warnings. ChunkFrames walks the raw frames without checking signature or CRCs, and
 * InflatedImageData builds on it to get the filtered rows as they were written, before any
 * unfiltering.
 */
#include "WriteOracle.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

#include "LibpngMemory.h"

namespace {

// The error pointer registered with libpng must be the StrictImage being filled, as it is cast
// back without a check.
void OnWarning(png_structp png, png_const_charp message) {
  static_cast<StrictImage*>(png_get_error_ptr(png))->warnings.emplace_back(message);
}

// Only plain C storage lives here: `out` and `rows` are sized before any call that can jump.
bool Run(png_structp png, png_infop info, StrictImage* out, std::vector<png_bytep>* rows) {
  // An error in libpng jumps back to this line with a non-zero result, and Run ends with false.
  if (setjmp(png_jmpbuf(png))) return false;
  // Benign errors are recorded like warnings, so that none goes unseen.
  png_set_benign_errors(png, 1);
  png_read_info(png, info);
  KeepHeader(png, info, *out);
  const png_uint_32 w = out->width, h = out->height;
  const int depth = out->bitDepth;
  out->sampleBytes = depth == 16 ? 2 : 1;
  CopyPalette(png, info, out->palette);
  // Unpacks samples below 8 bits to one byte each without scaling them, so a 4-bit 15 stays 15.
  if (depth < 8) png_set_packing(png);
  // This has to come before the update call, so that png_read_image can put the passes of an
  // interlaced file together.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->channels = png_get_channels(png, info);
  const std::size_t rowBytes = static_cast<std::size_t>(w) * out->channels * out->sampleBytes;
  out->samples.assign(rowBytes * h, 0);
  rows->resize(h);
  // The row pointers are taken only after `samples` has its final size, as resizing may move its
  // storage.
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = out->samples.data() + y * rowBytes;
  png_read_image(png, rows->data());
  // Reads on to IEND, so that faults in the chunks behind the image data are noticed as well.
  png_read_end(png, info);
  return true;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

bool StrictLibpngDecode(const std::vector<std::uint8_t>& file, StrictImage& out) {
  return ReadFromMemoryWith(file, out, OnWarning, Run);
}

std::vector<ChunkFrame> ChunkFrames(const std::vector<std::uint8_t>& file) {
  std::vector<ChunkFrame> frames;
  std::size_t at = 8;
  // An empty frame takes 12 bytes: length, type and CRC. The condition also keeps the subtraction
  // below from wrapping. Comparing against what is left, rather than adding to `at`, keeps a huge
  // length from overflowing. A frame that runs past the end is not reported, and the walk stops
  // there.
  while (at + 12 <= file.size()) {
    ChunkFrame f;
    f.length = Be32(file.data() + at);
    f.type.assign(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    f.dataAt = at + 8;
    if (f.length > file.size() - at - 12) break;
    frames.push_back(f);
    at += 12 + static_cast<std::size_t>(f.length);
  }
  return frames;
}

std::vector<std::uint8_t> InflatedImageData(const std::vector<std::uint8_t>& file, bool& ok) {
  std::vector<std::uint8_t> joined;
  for (const ChunkFrame& f : ChunkFrames(file)) {
    if (f.type == "IDAT")
      joined.insert(joined.end(), file.begin() + static_cast<std::ptrdiff_t>(f.dataAt),
                    file.begin() + static_cast<std::ptrdiff_t>(f.dataAt + f.length));
  }
  std::vector<std::uint8_t> out;
  z_stream z{};
  inflateInit(&z);
  z.next_in = joined.data();
  z.avail_in = static_cast<uInt>(joined.size());
  std::uint8_t window[4096];
  int result = Z_OK;
  // Ends on the first result other than Z_OK. Input that is cut short, or no IDAT at all, ends in
  // Z_BUF_ERROR once no progress is possible.
  while (result == Z_OK) {
    z.next_out = window;
    z.avail_out = sizeof window;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), window, window + (sizeof window - z.avail_out));
  }
  // Bytes left over behind the end of the zlib stream count as a failure too.
  ok = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!ok) out.clear();
  return out;
}
