// The codec tests' reference decoder, built into this binary too, and its RGBA sibling.
#include "../pngimage/LibpngOracle.cpp"

#include "../pngimage/LibpngMemory.h"
#include "PngFramesRgba.h"

namespace {

void IgnoreWarning(png_structp, png_const_charp) {}

bool RunRgba(png_structp png, png_infop info, RgbaImage* out, std::vector<png_bytep>* rows) {
  // A libpng error jumps back to this line and the function returns false. The pixel and row
  // vectors belong to the caller, so the jump skips no destructor of theirs.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  KeepHeader(png, info, *out);
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) {
    out->hasGamma = true;
    out->gamma = static_cast<std::uint32_t>(gamma);
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Fills in alpha 255 just where the expansion above left no alpha channel, so a row takes w * 4
  // bytes, as the buffer below assumes.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 w = out->width, h = out->height;
  out->rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  rows->resize(h);
  for (png_uint_32 y = 0; y < h; ++y)
    (*rows)[y] = out->rgba.data() + static_cast<std::size_t>(y) * w * 4;
  png_read_image(png, rows->data());
  // Reads on to the end of the file, so an error behind the image data also makes the result
  // false.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool LibpngDecodeRgba(const std::vector<std::uint8_t>& file, RgbaImage& out) {
  return ReadFromMemoryWith(file, out, IgnoreWarning, RunRgba);
}
