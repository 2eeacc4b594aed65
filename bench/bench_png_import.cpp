// PNG frames as Open, the preview, Optimize and Save load them: LoadImageFile of 8-bit RGBA
// files into one reused bitmap, beside the stock libpng decoding the same files to RGBA rows
// in the same run. 48 frames of 640 x 480, written by libpng at its defaults: a textured
// sprite with soft edges moving over a transparent backdrop, the kind of picture animations
// are made of. The ratio of the two times is printed at the end (target: at most 1.3), from
// the two runs apart and from one run that alternates between the readers frame by frame,
// which a busy machine disturbs least; --benchmark_repetitions=9 compares medians.

#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr int kCount = 48;

std::vector<png_byte> Sprite(int frame) {
  std::vector<png_byte> rgba(static_cast<std::size_t>(kW) * kH * 4, 0);
  const double cx = 120 + frame * 8.0, cy = 240 + 120 * std::sin(frame * 0.2);
  unsigned seed = 977u * static_cast<unsigned>(frame + 1);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const double d = std::hypot(x - cx, y - cy);
      png_byte* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
      if (d >= 150) continue;  // transparent black around the sprite
      const int grain = static_cast<int>(seed >> 28);
      p[0] = static_cast<png_byte>(180 + grain * 4);
      p[1] = static_cast<png_byte>((x * 2 + y) & 255);
      p[2] = static_cast<png_byte>(90 + ((x ^ y) & 63));
      p[3] = static_cast<png_byte>(d < 120 ? 255 : (150 - d) * 255 / 30);
    }
  }
  return rgba;
}

const std::vector<std::string>& Files() {
  static std::vector<std::string> files;
  if (files.empty()) {
    const auto dir = std::filesystem::temp_directory_path() / "tollivex_bench_png_import";
    std::filesystem::create_directories(dir);
    for (int k = 0; k < kCount; ++k) {
      files.push_back((dir / ("sprite" + std::to_string(k) + ".png")).string());
      if (!bench::LibpngWriteFile(files.back(), kW, kH, PNG_COLOR_TYPE_RGBA, Sprite(k)))
        std::abort();
    }
  }
  return files;
}

void BM_Libpng(benchmark::State& state) {
  const auto& files = Files();
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
  for (auto _ : state) {
    for (const auto& path : files) {
      if (!bench::LibpngReadFile(path, bench::LibpngRows::Rgba8, pixels, rows)) std::abort();
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_LoadImageFile(benchmark::State& state) {
  const auto& files = Files();
  TBitmap32 frame;
  for (auto _ : state) {
    for (const auto& path : files) {
      LoadImageFile(frame, path);
      benchmark::DoNotOptimize(frame.Bits());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Both readers frame by frame, one after the other, so that a machine busy with other work
// slows both alike; the counter `ratio` is the loader's time over libpng's.
void BM_Alternating(benchmark::State& state) {
  const auto& files = Files();
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
  TBitmap32 frame;
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    for (const auto& path : files) {
      const auto t0 = Clock::now();
      if (!bench::LibpngReadFile(path, bench::LibpngRows::Rgba8, pixels, rows)) std::abort();
      const auto t1 = Clock::now();
      LoadImageFile(frame, path);
      const auto t2 = Clock::now();
      theirs += t1 - t0;
      ours += t2 - t1;
      benchmark::DoNotOptimize(pixels.data());
      benchmark::DoNotOptimize(frame.Bits());
    }
  }
  state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(theirs.count());
}

BENCHMARK(BM_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Alternating)->Unit(benchmark::kMillisecond);

class RatioReporter : public bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    TimeKeepingReporter::Finalize();
    const double ours = Time("BM_LoadImageFile"), theirs = Time("BM_Libpng");
    if (ours > 0 && theirs > 0)
      std::printf("LoadImageFile / libpng to RGBA, run apart:    %.3f\n", ours / theirs);
    const double alternating = Counter("BM_Alternating", "ratio");
    if (alternating > 0)
      std::printf("LoadImageFile / libpng to RGBA, alternating: %.3f (target <= 1.3)\n",
                  alternating);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
