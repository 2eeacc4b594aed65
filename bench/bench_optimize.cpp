// A first Optimize over 60 real frames: the optimizer's own work (comparison, bounding box,
// the difference pictures and the shown picture handed on) beside the 119 loads it must
// make. Every run is a first one on fresh bitmaps, as after Open: it runs in a child
// process of its own, so the 59 difference pictures land in memory no earlier run touched.
// The same child then optimizes a second time, over the pictures the first run left, and
// at last makes the same 119 loads into three bitmaps that keep their storage ("warm
// loads"). Time outside the loader is the optimizer's own work as the walk sees it; the
// run less the warm loads also counts what its loads pay for fresh memory (the first
// touch of each new picture's pages), wherever in the walk that happens.
// The aim: own work at most 10 % of the loads, on a first Optimize.
//
//   bench_optimize [--kinds a,b | --all] [--rounds N] [--exact]
//
// Settings as the window starts: lossy at tolerance 10, the region limiting nothing.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "editor/Loader.h"
#include "editor/Optimizer.h"

namespace {

struct RunFigures {
  double Total = 0;       // seconds, the whole OptimizeFrames
  double Loads = 0;       // seconds inside the loader
  double Faults = 0;      // minor page faults during the run
  double Total2 = 0;      // the second run
  double Loads2 = 0;
  double Faults2 = 0;
  double WarmLoads = 0;   // the same 119 loads into three bitmaps that keep their storage
};

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

RunFigures OptimizeTwice(const std::vector<std::string>& paths, bool exact) {
  std::vector<std::unique_ptr<FrameInfo>> records;
  std::vector<OptimizeRow> rows;
  for (const std::string& path : paths) {
    records.push_back(std::make_unique<FrameInfo>());
    records.back()->Filename = path;
    rows.push_back({records.back().get(), false});
  }
  OptimizeSettings settings;
  settings.Lossy = !exact;
  using Clock = std::chrono::steady_clock;
  Clock::duration inLoads{};
  OptimizeHooks hooks;
  hooks.Load = [&](TBitmap32& bitmap, const std::string& path) {
    const auto start = Clock::now();
    LoadImageFile(bitmap, path);
    inLoads += Clock::now() - start;
  };
  RunFigures f;
  long faults = MinorFaults();
  f.Total = bench::Seconds([&] { OptimizeFrames(rows, settings, hooks); });
  f.Loads = std::chrono::duration<double>(inLoads).count();
  f.Faults = static_cast<double>(MinorFaults() - faults);
  inLoads = {};
  faults = MinorFaults();
  f.Total2 = bench::Seconds([&] { OptimizeFrames(rows, settings, hooks); });
  f.Loads2 = std::chrono::duration<double>(inLoads).count();
  f.Faults2 = static_cast<double>(MinorFaults() - faults);
  // After the runs, so that their memory is not handed over by the allocator.
  TBitmap32 backdrop, prev, next;
  f.WarmLoads = bench::Seconds([&] {
    LoadImageFile(backdrop, paths[0]);
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
      LoadImageFile(prev, paths[i]);
      LoadImageFile(next, paths[i + 1]);
    }
  });
  return f;
}

// OptimizeTwice in a child process of its own; false when the child failed.
bool InChild(const std::vector<std::string>& paths, bool exact, RunFigures& out) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    int status = 1;
    try {
      const RunFigures f = OptimizeTwice(paths, exact);
      if (write(pipeEnds[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f)) status = 0;
    } catch (...) {
    }
    _exit(status);
  }
  close(pipeEnds[1]);
  const bool read = child > 0 && ::read(pipeEnds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  close(pipeEnds[0]);
  int status = 1;
  if (child > 0) waitpid(child, &status, 0);
  return read && status == 0;
}

void RunKind(const std::string& kind, int rounds, bool exact) {
  const std::vector<std::string> paths = bench::CorpusFrames(kind);
  if (paths.empty()) {
    std::printf("%s: no corpus, skipped\n", kind.c_str());
    return;
  }
  std::vector<double> own, own2, beyond, beyond2, fresh, perLoad, faults, faults2, total;
  for (int r = 0; r < rounds; ++r) {
    RunFigures f;
    if (!InChild(paths, exact, f)) {
      std::printf("%s: the optimizing child failed\n", kind.c_str());
      return;
    }
    own.push_back((f.Total - f.Loads) / f.Loads);
    own2.push_back((f.Total2 - f.Loads2) / f.Loads2);
    beyond.push_back((f.Total - f.WarmLoads) / f.WarmLoads);
    beyond2.push_back((f.Total2 - f.WarmLoads) / f.WarmLoads);
    fresh.push_back((f.Loads - f.WarmLoads) / f.WarmLoads);
    perLoad.push_back(f.Loads / 119);
    faults.push_back(f.Faults);
    faults2.push_back(f.Faults2);
    total.push_back(f.Total);
  }
  std::printf("\n%s, %s, %d first runs: median [quartiles] (extremes)\n", kind.c_str(),
              exact ? "exact" : "lossy 10", rounds);
  bench::PrintSpread("first Optimize ms", total, 1e3, "%.1f");
  bench::PrintSpread("load ms", perLoad, 1e3, "%.3f");
  bench::PrintSpread("first Optimize: own work / loads", own);
  bench::PrintSpread("second Optimize: own work / loads", own2);
  bench::PrintSpread("first Optimize: (run - warm loads) / warm loads", beyond);
  bench::PrintSpread("second Optimize: (run - warm loads) / warm loads", beyond2);
  bench::PrintSpread("first Optimize: (its loads - warm loads) / warm loads", fresh);
  bench::PrintSpread("first Optimize: minor page faults", faults, 1, "%.0f");
  bench::PrintSpread("second Optimize: minor page faults", faults2, 1, "%.0f");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kinds = bench::Arg(argc, argv, "all").empty()
                                ? bench::Arg(argc, argv, "kinds", bench::kMainKinds)
                                : bench::kPngKinds;
  const int rounds = std::stoi(bench::Arg(argc, argv, "rounds", "11"));
  const bool exact = !bench::Arg(argc, argv, "exact").empty();
  for (const std::string& kind : bench::SplitList(kinds)) RunKind(kind, rounds, exact);
  return 0;
}
