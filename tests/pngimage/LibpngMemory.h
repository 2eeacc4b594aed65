#pragma once
// What both libpng oracles need to read a PNG held in memory: the byte source, the error
// callback that keeps libpng's message, the read struct's lifetime around one jump-guarded
// run, and the header and palette as plain values.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct MemorySource {
  const std::vector<std::uint8_t>* file;
  std::size_t at;
};

inline void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (src->at + count > src->file->size()) png_error(png, "read past the end");
  std::memcpy(out, src->file->data() + src->at, count);
  src->at += count;
}

// The error pointer is the image being filled; its `error` keeps the message.
template <class Image>
void KeepErrorAndJump(png_structp png, png_const_charp message) {
  static_cast<Image*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

// `run` holds the setjmp and every call that can jump; the row pointers live out here so
// that nothing with a destructor is inside it.
template <class Image>
bool ReadFromMemoryWith(const std::vector<std::uint8_t>& file, Image& out,
                        png_error_ptr onWarning,
                        bool (*run)(png_structp, png_infop, Image*, std::vector<png_bytep>*)) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &out, KeepErrorAndJump<Image>, onWarning);
  png_infop info = png_create_info_struct(png);
  MemorySource src{&file, 0};
  png_set_read_fn(png, &src, ReadFromMemory);
  std::vector<png_bytep> rows;
  const bool ok = run(png, info, &out, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

// The header's fields, into the image's members of the same meaning.
template <class Image>
void KeepHeader(png_structp png, png_infop info, Image& out) {
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  out.width = w;
  out.height = h;
  out.bitDepth = depth;
  out.colourType = colour;
  out.interlace = interlace;
}

// r, g, b per entry; left alone when the file has no palette.
inline void CopyPalette(png_structp png, png_infop info, std::vector<std::uint8_t>& out) {
  png_colorp palette = nullptr;
  int entries = 0;
  if (!png_get_PLTE(png, info, &palette, &entries)) return;
  out.resize(static_cast<std::size_t>(entries) * 3);
  for (int i = 0; i < entries; ++i) {
    out[3 * i] = palette[i].red;
    out[3 * i + 1] = palette[i].green;
    out[3 * i + 2] = palette[i].blue;
  }
}
