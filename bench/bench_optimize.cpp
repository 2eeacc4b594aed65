// Optimize over 60 frames of 640 x 480: the optimizer's own work (comparison, bounding box,
// handing the shown picture on) beside the loads a run must do, all in the same run.
//
//   BM_Loads        the loads alone: the first frame, then both frames of every pair
//   BM_OwnWork      comparison and bounding box of every pair, pictures already in memory
//   BM_Walk         the walk as the button runs it; the counter own_per_load is the time
//                   spent outside the loader divided by the time spent in it
//
// The aim: own_per_load (and BM_OwnWork / BM_Loads) at most 0.25.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/editor/TestImages.h"
#include "editor/Loader.h"
#include "editor/Optimizer.h"

namespace {

constexpr int kFrames = 60;
constexpr int kW = 640;
constexpr int kH = 480;

// A still backdrop with a square moving across it and a small patch that flickers: the
// kind of animation the optimizer is for.
std::uint32_t Scene(int frame, int x, int y) {
  const int sx = 20 + frame * 9;
  if (x >= sx && x < sx + 80 && y >= 200 && y < 280) return 0xE03020;
  if (x >= 560 && x < 624 && y >= 16 && y < 48) {
    return ((static_cast<unsigned>(frame * 977 + x * 131 + y * 7) * 2654435761u) >> 8) & 0xFFFFFF;
  }
  return static_cast<std::uint32_t>(((x / 3) << 16) | ((y / 2) << 8) | ((x + y) / 5 & 0xFF));
}

struct Clip {
  testimages::Folder folder;
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<TBitmap32>> pictures;

  Clip() {
    for (int k = 0; k < kFrames; ++k) {
      paths.push_back(folder.Bmp("frame" + std::to_string(k) + ".bmp", kW, kH,
                                 [k](int x, int y) { return Scene(k, x, y); }));
      pictures.push_back(std::make_unique<TBitmap32>());
      LoadImageFile(*pictures.back(), paths.back());
    }
  }
};

const Clip& TheClip() {
  static const Clip clip;
  return clip;
}

OptimizeSettings Settings(bool lossy) {
  OptimizeSettings s;
  s.Lossy = lossy;
  s.Tolerances = {10};
  s.SelectedRegionOnly = false;
  return s;
}

void BM_Loads(benchmark::State& state) {
  const Clip& clip = TheClip();
  TBitmap32 backdrop;
  TBitmap32 prev;
  TBitmap32 next;
  for (auto _ : state) {
    LoadImageFile(backdrop, clip.paths[0]);
    for (int i = 0; i + 1 < kFrames; ++i) {
      LoadImageFile(prev, clip.paths[i]);
      LoadImageFile(next, clip.paths[i + 1]);
    }
    benchmark::DoNotOptimize(next.Bits());
  }
  state.counters["loads"] = 1 + 2 * (kFrames - 1);
}
BENCHMARK(BM_Loads)->Unit(benchmark::kMillisecond);

void BM_OwnWork(benchmark::State& state) {
  const Clip& clip = TheClip();
  const OptimizeSettings settings = Settings(state.range(0) != 0);
  auto shown = std::make_unique<TBitmap32>();
  auto nextShown = std::make_unique<TBitmap32>();
  std::vector<std::unique_ptr<TBitmap32>> diffs;
  for (int k = 0; k < kFrames; ++k) diffs.push_back(std::make_unique<TBitmap32>());
  std::int64_t area = 0;
  for (auto _ : state) {
    area = 0;
    const TBitmap32* backdrop = clip.pictures[0].get();
    for (int i = 0; i + 1 < kFrames; ++i) {
      ClearMatching(*backdrop, *clip.pictures[i + 1], settings, 10, *diffs[i + 1], *nextShown);
      std::int32_t x, y, w, h;
      GetBoundingBox(*diffs[i + 1], x, y, w, h);
      area += std::int64_t{w} * h;
      std::swap(shown, nextShown);
      backdrop = shown.get();
    }
    benchmark::DoNotOptimize(area);
  }
  state.counters["kept_share"] =
      static_cast<double>(area) / (static_cast<double>(kW) * kH * (kFrames - 1));
}
BENCHMARK(BM_OwnWork)->Arg(0)->Arg(1)->ArgName("lossy")->Unit(benchmark::kMillisecond);

void BM_Walk(benchmark::State& state) {
  const Clip& clip = TheClip();
  const OptimizeSettings settings = Settings(state.range(0) != 0);
  std::vector<std::unique_ptr<FrameInfo>> frames;
  std::vector<OptimizeRow> rows;
  for (const std::string& path : clip.paths) {
    frames.push_back(std::make_unique<FrameInfo>());
    frames.back()->Filename = path;
    rows.push_back({frames.back().get(), false});
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration inLoads{};
  Clock::duration total{};
  OptimizeHooks hooks;
  hooks.Load = [&](TBitmap32& bitmap, const std::string& path) {
    const auto start = Clock::now();
    LoadImageFile(bitmap, path);
    inLoads += Clock::now() - start;
  };
  for (auto _ : state) {
    const auto start = Clock::now();
    OptimizeFrames(rows, settings, hooks);
    total += Clock::now() - start;
  }
  const double loads = std::chrono::duration<double>(inLoads).count();
  const double own = std::chrono::duration<double>(total - inLoads).count();
  state.counters["own_per_load"] = own / loads;
}
BENCHMARK(BM_Walk)->Arg(0)->Arg(1)->ArgName("lossy")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
