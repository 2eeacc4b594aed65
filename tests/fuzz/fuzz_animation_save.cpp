// libFuzzer target over the animation writer: a few small frames with fuzzed pictures,
// offsets, sizes, delays, dispose and blend values, saved at a fuzzed level and play count.
// Save must end in a file or in one of its messages; a file it wrote must read without
// error in the stock libpng, its default image and each frame's own image data alike.

#include <fuzzer/FuzzedDataProvider.h>
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "editor/Export.h"
#include "editor/FrameInfo.h"
#include "platform/Bitmap32.h"
#include "platform/Exception.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "saved animation is broken: %s\n", what.c_str());
  std::abort();
}

// Mostly values a person would type, now and then any value at all.
std::int32_t Number(FuzzedDataProvider& in, std::int32_t lo, std::int32_t hi) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange(lo, hi) : in.ConsumeIntegral<std::int32_t>();
}

void PutLe(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 32-bit BI_RGB bitmap file, whose fourth bytes the loader keeps as alpha.
Bytes Bmp32(const TBitmap32& picture) {
  const std::uint32_t w = static_cast<std::uint32_t>(picture.Width());
  const std::uint32_t h = static_cast<std::uint32_t>(picture.Height());
  Bytes out = {'B', 'M'};
  PutLe(out, 54 + w * h * 4, 4);
  PutLe(out, 0, 4);
  PutLe(out, 54, 4);
  PutLe(out, 40, 4);
  PutLe(out, w, 4);
  PutLe(out, h, 4);
  PutLe(out, 1, 2);
  PutLe(out, 32, 2);
  for (int i = 0; i < 6; ++i) PutLe(out, 0, 4);
  for (std::uint32_t y = h; y-- > 0;) {
    for (std::uint32_t x = 0; x < w; ++x) PutLe(out, picture.ScanLine(static_cast<int>(y))[x], 4);
  }
  return out;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void PutBe32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBe32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

struct Reader {
  const Bytes* data;
  std::size_t at;
};

// Reads a whole PNG with the stock libpng, every CRC checked, ancillary chunks' too; the
// error text, or empty when it read cleanly.
std::string LibpngReads(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  static std::string error;
  error.clear();
  png_set_error_fn(
      png, nullptr, [](png_structp p, png_const_charp message) {
        error = message;
        png_longjmp(p, 1);
      },
      [](png_structp, png_const_charp) {});
  Reader reader{&file, 0};
  // Bytes kept outside the jump's reach: nothing with a destructor lives in this frame.
  static Bytes pixels;
  static std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
      auto* r = static_cast<Reader*>(png_get_io_ptr(p));
      if (r->data->size() - r->at < n) png_error(p, "file ends early");
      std::memcpy(out, r->data->data() + r->at, n);
      r->at += n;
    });
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels.assign(rowBytes * height, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return error;
}

// The animation's chunks: one control, then per frame its control and its data, the first
// frame's as the default image, all numbered on from 0, each frame within the canvas; and
// each frame's data, put into a PNG of its own, reads cleanly too.
void CheckAnimation(const Bytes& file, std::size_t frameCount) {
  const std::string whole = LibpngReads(file);
  if (!whole.empty()) Finding("libpng: " + whole);

  std::uint32_t canvasW = 0, canvasH = 0, sequence = 0, announced = 0;
  std::size_t frames = 0;
  Bytes frameHeader, frameData;
  const auto finishFrame = [&] {
    if (frameHeader.empty()) return;
    Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    PutChunk(png, "IHDR", frameHeader);
    PutChunk(png, "IDAT", frameData);
    PutChunk(png, "IEND", {});
    const std::string error = LibpngReads(png);
    if (!error.empty()) Finding("frame " + std::to_string(frames) + ": " + error);
    frameHeader.clear();
    frameData.clear();
  };
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = Be32(&file[at]);
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                           file.begin() + static_cast<std::ptrdiff_t>(at) + 8);
    const std::uint8_t* d = &file[at + 8];
    if (type == "IHDR") {
      canvasW = Be32(d);
      canvasH = Be32(d + 4);
    } else if (type == "acTL") {
      announced = Be32(d);
    } else if (type == "fcTL" || type == "fdAT") {
      if (Be32(d) != sequence++) Finding("sequence number");
    }
    if (type == "fcTL") {
      finishFrame();
      const std::uint32_t w = Be32(d + 4), h = Be32(d + 8), x = Be32(d + 12), y = Be32(d + 16);
      if (w == 0 || h == 0 || std::uint64_t{x} + w > canvasW || std::uint64_t{y} + h > canvasH)
        Finding("frame outside the canvas");
      if (frames == 0 && (x != 0 || y != 0 || w != canvasW || h != canvasH))
        Finding("first frame smaller than the canvas");
      if (d[24] > 2 || d[25] > 1) Finding("dispose or blend operation");
      ++frames;
      frameHeader.clear();
      PutBe32(frameHeader, w);
      PutBe32(frameHeader, h);
      frameHeader.insert(frameHeader.end(), {8, 6, 0, 0, 0});
    } else if (type == "IDAT" || type == "fdAT") {
      const std::size_t skip = type == "fdAT" ? 4 : 0;
      if (type == "IDAT" && frames != 1) Finding("default image is not the first frame");
      frameData.insert(frameData.end(), d + skip, d + length);
    }
    at += 12 + length;
  }
  finishFrame();
  if (frames != frameCount || announced != frameCount) Finding("frame count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, 3);
  const std::int32_t level = Number(in, -1, 9);
  const std::int32_t loop = Number(in, 0, 5);
  std::vector<FrameInfo> frames(count);
  std::vector<const FrameInfo*> list;
  for (std::size_t i = 0; i < count; ++i) {
    FrameInfo& f = frames[i];
    f.Filename = fuzzscratch::Path("frame" + std::to_string(i) + ".bmp");
    TBitmap32 picture;
    // Empty pictures are for the fuzzed sizes below: with the bytes spent, frames stay whole.
    picture.SetSize(1 + in.ConsumeIntegralInRange(0, 11), 1 + in.ConsumeIntegralInRange(0, 11));
    const std::size_t pixels = static_cast<std::size_t>(picture.Width()) * picture.Height();
    const Bytes colours = in.ConsumeBytes<std::uint8_t>(pixels * 4);
    if (!colours.empty()) std::memcpy(picture.Bits(), colours.data(), colours.size());
    // As Open leaves a frame, then as the settings commands and the optimizer may change it.
    f.W = picture.Width();
    f.H = picture.Height();
    f.Delay = Number(in, 0, 1000);
    f.Dispose = Number(in, 0, 2);
    f.Blend = Number(in, 0, 1);
    if (in.ConsumeBool()) {
      f.X = Number(in, -16, 16);
      f.Y = Number(in, -16, 16);
      f.W = Number(in, 0, 16);
      f.H = Number(in, 0, 16);
    }
    f.Optimized = in.ConsumeBool();
    // The canvas is the first row's file even when that frame is optimized.
    if (!f.Optimized || i == 0) {
      const Bytes bmp = Bmp32(picture);
      fuzzscratch::WriteFile(f.Filename, bmp.data(), bmp.size());
    }
    if (f.Optimized) f.DiffBitmap->Assign(picture);
    list.push_back(&f);
  }

  const std::string out = fuzzscratch::Path("out.png");
  std::remove(out.c_str());
  try {
    SaveAnimation(out, list, level, loop, SaveProgress{});
  } catch (const Exception&) {
    return 0;
  }
  std::ifstream saved(out, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
  CheckAnimation(file, count);
  return 0;
}
