// Saving 60 frames of 640 x 480 against libpng alone encoding the same rows at the same
// level, measured in the same run. The export should cost at most 1.15 times the reference.

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "editor/Export.h"
#include "editor/FrameInfo.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"

namespace {

// At four bytes a pixel a frame takes 640 * 480 * 4 = 1,228,800 bytes, so the RGBA rows of all 60
// frames keep about 74 MB in memory until the process ends.
constexpr int kFrames = 60;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Goes both to SaveAnimation and to the libpng reference; the ratios mean something only while the
// two share it.
constexpr int kLevel = 6;

// Pictures with what screen captures have: smooth areas, a moving shape, some grain.
void Paint(TBitmap32& b, int frame) {
  b.SetSize(kWidth, kHeight);
  // Seeded by the frame number, so a frame has the same grain in every run and timings stay
  // comparable.
  std::mt19937 grain(static_cast<unsigned>(frame));
  for (int y = 0; y < kHeight; ++y) {
    TColor32* row = b.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t r = static_cast<std::uint32_t>(x * 255 / kWidth);
      std::uint32_t g = static_cast<std::uint32_t>(y * 255 / kHeight);
      std::uint32_t bl = static_cast<std::uint32_t>((x + y + frame * 4) & 255);
      // The shape stays inside the picture and above the grain: at frame 59 cx is 513 and cy is
      // 297, so it covers x 514 to 632 and y 298 to 386.
      const int cx = 100 + frame * 7, cy = 120 + frame * 3;
      if (x > cx && x < cx + 120 && y > cy && y < cy + 90) r = g = bl = 240;
      if (y > 400 && x < 320) bl = grain() & 255;
      row[x] = 0xFF000000u | (r << 16) | (g << 8) | bl;
    }
  }
}

// A 32-bit BMP without masks, the fastest file the loader reads, so the figure is mostly
// about writing.
void SaveBmp32(const TBitmap32& b, const std::string& path) {
  const std::uint32_t imageBytes = static_cast<std::uint32_t>(b.Width() * b.Height() * 4);
  std::vector<std::uint8_t> head(54, 0);
  // Least significant byte first, as BMP wants it on any host: 54 + 1,228,800 = 0x12C036 is stored
  // as 36 C0 12 00.
  auto put32 = [&head](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  head[0] = 'B';
  head[1] = 'M';
  put32(2, 54 + imageBytes);
  // The pixels follow the 14-byte file header and the 40-byte info header directly. The
  // compression field at 30 stays zero, which means plain pixels without masks.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(b.Width()));
  put32(22, static_cast<std::uint32_t>(b.Height()));
  head[26] = 1;
  head[28] = 32;
  put32(34, imageBytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  // A positive height in the header means bottom row first, hence the countdown. Rows of four-byte
  // pixels need no padding.
  for (int y = b.Height() - 1; y >= 0; --y) std::fwrite(b.ScanLine(y), 4, b.Width(), f);
  std::fclose(f);
}

// The three lists run in parallel: index i is the same picture as a file, as an in-memory
// difference and as RGBA bytes. The first holds only a path to its pixels, so the directory must
// last as long as the fixture.
struct Fixture {
  std::filesystem::path dir;
  std::vector<std::unique_ptr<FrameInfo>> fromFiles;
  std::vector<std::unique_ptr<FrameInfo>> optimized;
  std::vector<std::vector<std::uint8_t>> rgba;  // each frame's rows as libpng takes them

  Fixture() {
    dir = std::filesystem::temp_directory_path() / "tollivex-bench-export";
    std::filesystem::create_directories(dir);
    TBitmap32 picture;
    for (int i = 0; i < kFrames; ++i) {
      Paint(picture, i);
      const std::string path = (dir / ("frame" + std::to_string(i) + ".bmp")).string();
      SaveBmp32(picture, path);
      auto file = std::make_unique<FrameInfo>();
      file->Filename = path;
      file->Delay = 40;
      file->W = kWidth;
      file->H = kHeight;
      auto diff = std::make_unique<FrameInfo>();
      diff->Filename = path;
      diff->Delay = 40;
      diff->W = kWidth;
      diff->H = kHeight;
      diff->Optimized = true;
      diff->DiffBitmap->Assign(picture);
      fromFiles.push_back(std::move(file));
      optimized.push_back(std::move(diff));
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * 4);
      // Converted during setup, so BM_LibpngAlone times no change of pixel order.
      ArgbToRgba(picture.Bits(), static_cast<std::size_t>(kWidth) * kHeight, bytes.data());
      rgba.push_back(std::move(bytes));
    }
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on the first call and shared afterwards. In a full run that call comes from BM_LibpngAlone
// ahead of its timed loop, so painting and saving the frames is not measured.
Fixture& Data() {
  static Fixture f;
  return f;
}

// The pointers are borrowed and keep the frame order; the fixture still owns the frames.
std::vector<const FrameInfo*> Pointers(const std::vector<std::unique_ptr<FrameInfo>>& v) {
  std::vector<const FrameInfo*> p;
  for (const auto& f : v) p.push_back(f.get());
  return p;
}

void BM_ExportFromFiles(benchmark::State& state) {
  const auto frames = Pointers(Data().fromFiles);
  const std::string out = (Data().dir / "out.png").string();
  for (auto _ : state) SaveAnimation(out, frames, kLevel, 0, {});
}

void BM_ExportOptimized(benchmark::State& state) {
  const auto frames = Pointers(Data().optimized);
  const std::string out = (Data().dir / "out.png").string();
  for (auto _ : state) SaveAnimation(out, frames, kLevel, 0, {});
}

// What reading the frames' files costs inside BM_ExportFromFiles (the first one twice).
void BM_LoadFramesOnly(benchmark::State& state) {
  TBitmap32 scratch;
  for (auto _ : state) {
    LoadImageFile(scratch, Data().fromFiles[0]->Filename);
    for (const auto& f : Data().fromFiles) LoadImageFile(scratch, f->Filename);
    benchmark::DoNotOptimize(scratch.Bits());
  }
}

// One PNG per frame from the same rows, at the same level, into a file of the same kind.
bool EncodeAlone(std::FILE* file, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error jumps back to here. Both pointers were set before setjmp and are not changed
  // until they are destroyed, so they are still valid for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, kLevel);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

void BM_LibpngAlone(benchmark::State& state) {
  const std::string out = (Data().dir / "reference.png").string();
  std::vector<png_bytep> rows(kHeight);
  for (auto _ : state) {
    std::FILE* file = std::fopen(out.c_str(), "wb");
    // All 60 pictures go one after another into a single open file, so each iteration opens and
    // closes one output only.
    for (auto& frame : Data().rgba) {
      // Only pointers change, no pixels are copied. A row is 2560 bytes, so row 479 starts at byte
      // 1,226,240.
      for (int j = 0; j < kHeight; ++j) rows[j] = frame.data() + static_cast<std::size_t>(j) * kWidth * 4;
      if (!EncodeAlone(file, rows)) state.SkipWithError("libpng failed");
    }
    std::fclose(file);
  }
}

// The reported times are scaled to each benchmark's unit, so all four must keep the same unit for
// the ratios to hold.
BENCHMARK(BM_LibpngAlone)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ExportFromFiles)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ExportOptimized)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LoadFramesOnly)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TimeKeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Stays 0 when a filter leaves the reference out, and then no ratio is printed.
  double reference = 0;
  // The map is sorted by name, which puts the export benchmarks before BM_LibpngAlone; the
  // reference therefore needs a pass of its own before any division.
  for (const auto& [name, time] : reporter.Times()) {
    if (name.rfind("BM_LibpngAlone", 0) == 0) reference = time;
  }
  for (const auto& [name, time] : reporter.Times()) {
    if (reference > 0 && name.rfind("BM_LibpngAlone", 0) != 0) {
      // 230 ms against a reference of 200 ms prints 1.150. The figure is only reported: the exit
      // code is 0 whatever it says.
      std::printf("%s / libpng alone: %.3f\n", name.c_str(), time / reference);
    }
  }
  benchmark::Shutdown();
  return 0;
}
