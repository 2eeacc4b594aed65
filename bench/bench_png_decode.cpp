// Decoding speed of the codec against the stock libpng on the same files in the same run:
// 60 frames of 640 x 480, 8-bit RGB and 8-bit RGBA, written by libpng at its defaults. The
// codec loads each file with LoadFile, libpng reads each one into rows; the ratio of the two
// times is printed at the end (target: at most 1.2).

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

bool WritePng(const std::string& path, const std::vector<png_byte>& px, int channels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(kHeight);
  for (int y = 0; y < kHeight; ++y)
    rows[y] = const_cast<png_bytep>(&px[static_cast<std::size_t>(y) * kWidth * channels]);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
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
      if (!WritePng(path, FramePixels(i, channels), channels)) std::abort();
      set.push_back(path);
    }
  }
  return set;
}

// libpng's read of one file into rows it is given; false when libpng refuses it.
bool LibpngRead(const std::string& path, std::vector<png_byte>& pixels, std::vector<png_bytep>& rows) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = &pixels[y * rowBytes];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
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
      if (!LibpngRead(path, pixels, rows)) std::abort();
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
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of repetitions when there are any, else the one run.
    for (const auto& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
        times_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_[name] = true;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* kind : {"rgb", "rgba"}) {
      const double ours = times_["Codec/" + std::string(kind)];
      const double theirs = times_["Libpng/" + std::string(kind)];
      if (ours > 0 && theirs > 0)
        std::printf("ratio codec/libpng %-4s %.3f (target <= 1.2)\n", kind, ours / theirs);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
