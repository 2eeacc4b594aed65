#include "LibpngOracle.h"

#include <png.h>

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
  auto* out = static_cast<OracleImage*>(png_get_error_ptr(png));
  out->error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything libpng may jump out of lives here, with plain C storage only: the rows are
// owned by `out`, sized before any call that can jump.
bool Run(png_structp png, png_infop info, OracleImage* out, Source* src,
         std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, src, ReadFromMemory);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  out->width = w;
  out->height = h;
  out->bitDepth = depth;
  out->colourType = colour;
  out->interlace = interlace;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) {
    out->hasGamma = true;
    out->gamma = static_cast<std::uint32_t>(gamma);
  }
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
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->channels = png_get_channels(png, info);
  out->samples.assign(static_cast<std::size_t>(w) * h * out->channels, 0);
  rows->resize(h);
  for (png_uint_32 y = 0; y < h; ++y)
    (*rows)[y] = out->samples.data() + static_cast<std::size_t>(y) * w * out->channels;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool LibpngDecode(const std::vector<std::uint8_t>& file, OracleImage& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &out, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  Source src{&file, 0};
  std::vector<png_bytep> rows;
  const bool ok = Run(png, info, &out, &src, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}
