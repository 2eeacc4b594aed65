#include "WriteOracle.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace {

struct Source {
  const std::vector<std::uint8_t>* file;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (src->at + count > src->file->size()) png_error(png, "read past the end");
  std::memcpy(out, src->file->data() + src->at, count);
  src->at += count;
}

void OnError(png_structp png, png_const_charp message) {
  static_cast<StrictImage*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
  static_cast<StrictImage*>(png_get_error_ptr(png))->warnings.emplace_back(message);
}

// Only plain C storage lives here: `out` and `rows` are sized before any call that can jump.
bool Run(png_structp png, png_infop info, StrictImage* out, Source* src,
         std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, src, ReadFromMemory);
  // Benign errors are recorded like warnings, so that none goes unseen.
  png_set_benign_errors(png, 1);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  out->width = w;
  out->height = h;
  out->bitDepth = depth;
  out->colourType = colour;
  out->interlace = interlace;
  out->sampleBytes = depth == 16 ? 2 : 1;
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries)) {
    out->palette.resize(static_cast<std::size_t>(entries) * 3);
    for (int i = 0; i < entries; ++i) {
      out->palette[3 * i] = palette[i].red;
      out->palette[3 * i + 1] = palette[i].green;
      out->palette[3 * i + 2] = palette[i].blue;
    }
  }
  if (depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->channels = png_get_channels(png, info);
  const std::size_t rowBytes = static_cast<std::size_t>(w) * out->channels * out->sampleBytes;
  out->samples.assign(rowBytes * h, 0);
  rows->resize(h);
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = out->samples.data() + y * rowBytes;
  png_read_image(png, rows->data());
  png_read_end(png, info);
  return true;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

bool StrictLibpngDecode(const std::vector<std::uint8_t>& file, StrictImage& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &out, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  Source src{&file, 0};
  std::vector<png_bytep> rows;
  const bool ok = Run(png, info, &out, &src, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

std::vector<ChunkFrame> ChunkFrames(const std::vector<std::uint8_t>& file) {
  std::vector<ChunkFrame> frames;
  std::size_t at = 8;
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
  while (result == Z_OK) {
    z.next_out = window;
    z.avail_out = sizeof window;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), window, window + (sizeof window - z.avail_out));
  }
  ok = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!ok) out.clear();
  return out;
}
