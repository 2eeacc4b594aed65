// Decoding speed of the codec against the stock libpng on the same files in the same run:
// 60 frames of 640 x 480, 8-bit RGB and 8-bit RGBA, written by libpng at its defaults. The
// codec loads each file with LoadFile, libpng reads each one into rows; the ratio of the two
// times is printed at the end (target: at most 1.2).

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngImage.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 60;

// A frame of a small animation: soft gradients, a moving disc and a little grain, so the
// filters and the compressor meet what screen captures and renders give them.
std::vector<png_byte> FramePixels(int frame, int channels) {
  std::vector<png_byte> px(static_cast<std::size_t>(kWidth) * kHeight * channels);
  unsigned grain = 12345u + static_cast<unsigned>(frame);
  const double cx = 320 + 200 * std::cos(frame * 0.1), cy = 240 + 150 * std::sin(frame * 0.13);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      grain = grain * 1103515245u + 12345u;
      const int noise = static_cast<int>((grain >> 16) & 7);
      const bool inDisc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 90 * 90;
      png_byte* p = &px[(static_cast<std::size_t>(y) * kWidth + x) * channels];
      p[0] = static_cast<png_byte>(inDisc ? 230 : (x * 255 / kWidth + noise));
      p[1] = static_cast<png_byte>(inDisc ? 40 + noise : (y * 255 / kHeight));
      p[2] = static_cast<png_byte>(((x + y + frame * 3) & 255) ^ noise);
      if (channels == 4) p[3] = static_cast<png_byte>(inDisc ? 255 : 128 + (x & 127));
    }
  }
  return px;
}

// The frames of one kind, written once per process.
const std::vector<std::string>& Frames(int channels) {
  static std::map<int, std::vector<std::string>> sets;
  auto& set = sets[channels];
  if (set.empty()) {
    const auto dir = std::filesystem::temp_directory_path() / "tollivex_bench_png_decode";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < kFrames; ++i) {
      const std::string path = (dir / ("frame" + std::to_string(channels) + "_" + std::to_string(i) + ".png")).string();
      const int colourType = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
      if (!bench::LibpngWriteFile(path, kWidth, kHeight, colourType, FramePixels(i, channels)))
        std::abort();
      set.push_back(path);
    }
  }
  return set;
}

void Codec(benchmark::State& state, int channels) {
  const auto& frames = Frames(channels);
  for (auto _ : state) {
    for (const auto& path : frames) {
      TPNGObject image;
      image.LoadFile(path);
      benchmark::DoNotOptimize(image.HeaderChunk().DibBits);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void Libpng(benchmark::State& state, int channels) {
  const auto& frames = Frames(channels);
  for (auto _ : state) {
    for (const auto& path : frames) {
      // A fresh picture per frame, as the codec makes one.
      std::vector<png_byte> pixels;
      std::vector<png_bytep> rows;
      if (!bench::LibpngReadFile(path, bench::LibpngRows::AsStored, pixels, rows)) std::abort();
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK_CAPTURE(Libpng, rgb, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Codec, rgb, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libpng, rgba, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Codec, rgba, 4)->Unit(benchmark::kMillisecond);

// The console report, and the codec's time over libpng's for each kind at the end.
class RatioReporter : public bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    TimeKeepingReporter::Finalize();
    for (const char* kind : {"rgb", "rgba"}) {
      const double ours = Time("Codec/" + std::string(kind));
      const double theirs = Time("Libpng/" + std::string(kind));
      if (ours > 0 && theirs > 0)
        std::printf("ratio codec/libpng %-4s %.3f (target <= 1.2)\n", kind, ours / theirs);
    }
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
