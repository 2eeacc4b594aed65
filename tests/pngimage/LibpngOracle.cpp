/*
 * Decodes and encodes PNG files through libpng entirely in memory, so that tests can compare
 * against its results. Each direction is split in two: an outer function owns the vectors and the
 * libpng structs, and an inner one holds the setjmp and the libpng calls that may jump back to it.
 * A libpng error therefore lands in the inner function, which returns false, and the outer one
 * still destroys the structs. A failed decode leaves its message in the image, while a failed
 * encode yields an empty vector.
 */
#include "LibpngOracle.h"

#include <png.h>

#include <csetjmp>

#include "LibpngMemory.h"

namespace {

// Installed so that warnings are dropped; with a null handler libpng would print them to stderr.
void OnWarning(png_structp, png_const_charp) {}

// Everything libpng may jump out of lives here, with plain C storage only: the rows are
// owned by `out`, sized before any call that can jump.
bool Run(png_structp png, png_infop info, OracleImage* out, std::vector<png_bytep>* rows) {
  // KeepErrorAndJump has already stored the message when control comes back here a second time
  // with a nonzero value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  KeepHeader(png, info, *out);
  // Taken before the transformations below, so the image keeps the file's own depth: a 16-bit file
  // still reports 16 although its samples end up as bytes.
  const png_uint_32 w = out->width, h = out->height;
  const int depth = out->bitDepth;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) {
    out->hasGamma = true;
    out->gamma = static_cast<std::uint32_t>(gamma);
  }
  CopyPalette(png, info, out->palette);
  if (depth == 16) png_set_strip_16(png);
  // Unpacking spreads the samples without scaling them: a 2-bit 3 becomes the byte 3, not 255.
  if (depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  // The transformations must be requested before this call, which applies them to the info that
  // the channel count is read from.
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
  return ReadFromMemoryWith(file, out, OnWarning, Run);
}

namespace {

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

void FlushNothing(png_structp) {}

// Points at vectors owned by LibpngEncode, so a jump out of libpng skips no destructor.
struct EncodeJob {
  std::uint32_t width, height;
  int colourType, bitDepth, interlace;
  const std::vector<std::uint8_t>* rows;
  const std::vector<std::uint8_t>* palette;
  std::size_t rowBytes;
  std::vector<std::uint8_t>* out;
  std::vector<png_bytep>* rowPointers;
  std::vector<png_color>* colours;
};

bool RunEncode(png_structp png, png_infop info, EncodeJob* job) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, job->out, WriteToMemory, FlushNothing);
  png_set_IHDR(png, info, job->width, job->height, job->bitDepth, job->colourType,
               job->interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  if (!job->palette->empty()) {
    png_set_PLTE(png, info, job->colours->data(), static_cast<int>(job->colours->size()));
  }
  png_write_info(png, info);
  png_write_image(png, job->rowPointers->data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> LibpngEncode(std::uint32_t width, std::uint32_t height, int colourType,
                                       int bitDepth, int interlace,
                                       const std::vector<std::uint8_t>& packedRows,
                                       const std::vector<std::uint8_t>& palette) {
  std::vector<std::uint8_t> out;
  const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  // Rounded up to whole bytes: 5 pixels of one 2-bit channel are 10 bits, so 2 bytes. The caller
  // must supply height times this many bytes, as the length is not checked.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * bitDepth + 7) / 8;
  std::vector<png_bytep> rowPointers(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rowPointers[y] = const_cast<png_bytep>(packedRows.data() + y * rowBytes);
  std::vector<png_color> colours(palette.size() / 3);
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = png_color{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  EncodeJob job{width, height, colourType, bitDepth, interlace, &packedRows, &palette,
                rowBytes, &out, &rowPointers, &colours};
  const bool ok = RunEncode(png, info, &job);
  png_destroy_write_struct(&png, &info);
  // Bytes written before an error are dropped, so a caller never gets a truncated file.
  if (!ok) out.clear();
  return out;
}
