// Save of 60 frames that are not optimized, at level 6, against the yardstick: libpng
// decoding each frame's file to RGBA and encoding it at the same level. Both run in this
// process on the real frames of the corpus, save by save, each round in a rotated order,
// together with the save's loads alone and libpng's decodes alone, which tell how much of
// either side is reading the files. The aim: Save at most 1.03 times the yardstick.
//
//   bench_export [--kinds a,b | --all] [--rounds N] [--keep DIR]
//
// --keep writes each kind's animation to DIR/<kind>.png, for comparing files byte by byte.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "editor/Export.h"
#include "editor/FrameInfo.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"

namespace {

// Goes both to SaveAnimation and to the libpng reference; the ratios mean something only while the
// two share it.
constexpr int kLevel = 6;

void RunKind(const std::string& kind, int rounds, const std::string& keep) {
  const std::vector<std::string> paths = bench::CorpusFrames(kind);
  if (paths.empty()) {
    std::printf("%s: no corpus, skipped\n", kind.c_str());
    return;
  }
  // The records as Open leaves them.
  TBitmap32 scratch;
  std::vector<std::unique_ptr<FrameInfo>> records;
  std::vector<const FrameInfo*> frames;
  for (const std::string& path : paths) {
    LoadImageFile(scratch, path);
    auto r = std::make_unique<FrameInfo>();
    r->Filename = path;
    r->Delay = 40;
    r->W = scratch.Width();
    r->H = scratch.Height();
    frames.push_back(r.get());
    records.push_back(std::move(r));
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string saved = (dir / ("tollivex-bench-export-" + kind + ".png")).string();
  const std::string reference = (dir / ("tollivex-bench-yardstick-" + kind + ".png")).string();

  bench::Yardstick yardstick;
  bool failed = false;
  const auto times = bench::Interleave(
      rounds, {[&] { return bench::Seconds([&] { SaveAnimation(saved, frames, kLevel, 0, {}); }); },
               [&] {
                 return bench::Seconds([&] { failed |= !yardstick.Run(paths, reference, kLevel); });
               },
               // What the save reads: the first frame for the canvas, then every frame.
               [&] {
                 return bench::Seconds([&] {
                   LoadImageFile(scratch, paths[0]);
                   for (const std::string& p : paths) LoadImageFile(scratch, p);
                 });
               },
               [&] { return bench::Seconds([&] { failed |= !yardstick.Decode(paths); }); }});
  if (failed) std::printf("%s: libpng refused a frame\n", kind.c_str());
  const auto& save = times[0];
  const auto& yard = times[1];
  const auto& loads = times[2];
  const auto& decodes = times[3];
  std::vector<double> saveOwn, encodes, loadShare;
  for (int r = 0; r < rounds; ++r) {
    saveOwn.push_back(save[r] - loads[r]);
    encodes.push_back(yard[r] - decodes[r]);
    loadShare.push_back(loads[r] / save[r]);
  }
  std::printf("\n%s, %zu frames %dx%d, %d rounds: median [quartiles] (extremes)\n", kind.c_str(),
              paths.size(), frames[0]->W, frames[0]->H, rounds);
  bench::PrintSpread("save ms", save, 1e3, "%.1f");
  bench::PrintSpread("yardstick ms", yard, 1e3, "%.1f");
  bench::PrintSpread("save / yardstick", bench::PairRatios(save, yard));
  bench::PrintSpread("61 loads / 60 libpng decodes", bench::PairRatios(loads, decodes));
  bench::PrintSpread("save less loads / yardstick less decodes", bench::PairRatios(saveOwn, encodes));
  bench::PrintSpread("share of the save in loads", loadShare);
  bench::KeepAndRemove(saved, reference, keep, kind);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kinds = bench::Arg(argc, argv, "all").empty()
                                ? bench::Arg(argc, argv, "kinds", bench::kMainKinds)
                                : bench::kPngKinds;
  const int rounds = std::stoi(bench::Arg(argc, argv, "rounds", "11"));
  const std::string keep = bench::Arg(argc, argv, "keep");
  for (const std::string& kind : bench::SplitList(kinds)) RunKind(kind, rounds, keep);
  return 0;
}
