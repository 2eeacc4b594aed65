// PNG frames as Open, the preview, Optimize and Save load them: LoadImageFile into one
// reused bitmap, against the stock libpng decoding the same file to 8-bit RGBA rows, both
// in this process and interleaved frame by frame, on the 60-frame corpus sequences (see
// bench/gen-corpus.sh). Each frame is also read by the codec alone (the decode
// without the import), so that the import's own share shows ("import us": the median of a
// frame's load time less its decode time).
//
// For every kind the result is the median of the per-frame ratios (ours over libpng's, one
// pair per frame and round) with the quartiles and the per-round ratios of the summed
// times, min to max. The order of the readers alternates from frame to frame.
//
//   bench_png_import [--corpus=DIR] [--rounds=N] [--kinds=a,b,...]
// DIR defaults to $TOLLIVEX_CORPUS or /tmp/corpus; N to 7.

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"
#include "pngimage/PngImage.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kKinds[] = {"testsrc2-640", "life-320",  "palette-640", "grey-640",
                              "deep16-640",   "adam7-640", "mandel-480",  "rgba-256"};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using bench::Quantile;

std::vector<std::string> Frames(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

struct Readers {
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
  TBitmap32 frame;

  Clock::duration Libpng(const std::string& path) {
    const auto t0 = Clock::now();
    if (!bench::LibpngReadFile(path, pixels, rows)) std::abort();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(pixels.data());
    return t1 - t0;
  }
  Clock::duration Load(const std::string& path) {
    const auto t0 = Clock::now();
    LoadImageFile(frame, path);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(frame.Bits());
    return t1 - t0;
  }
  static Clock::duration DecodeOnly(const std::string& path) {
    const auto t0 = Clock::now();
    {
      const std::unique_ptr<TPNGObject> image = TPNGObject::CreateEmpty();
      image->LoadFile(path);
      benchmark::DoNotOptimize(image.get());
    }
    return Clock::now() - t0;
  }
};

struct KindResult {
  std::string kind;
  int frames = 0;
  double libpngUs = 0, loadUs = 0, decodeUs = 0;  // medians per frame
  double importUs = 0;                              // median of load minus decode, per frame
  double ratio = 0, ratioLow = 0, ratioHigh = 0;  // median and quartiles of per-pair ratios
  double roundMin = 0, roundMax = 0;              // per-round ratios of the summed times
  double decodeRatio = 0;                          // median per-pair, codec alone / libpng
};

KindResult Measure(const std::string& kind, const std::vector<std::string>& files, int rounds) {
  Readers r;
  // One untimed pass of each reader: files in the page cache, buffers grown.
  for (const auto& f : files) {
    r.Libpng(f);
    r.Load(f);
    Readers::DecodeOnly(f);
  }
  std::vector<double> ratios, decodeRatios, roundRatios, libpngT, loadT, decodeT, importT;
  for (int round = 0; round < rounds; ++round) {
    Clock::duration ours{}, theirs{};
    for (std::size_t i = 0; i < files.size(); ++i) {
      Clock::duration a, b, c;
      if ((i + static_cast<std::size_t>(round)) % 2 == 0) {
        a = r.Libpng(files[i]);
        b = r.Load(files[i]);
        c = Readers::DecodeOnly(files[i]);
      } else {
        c = Readers::DecodeOnly(files[i]);
        b = r.Load(files[i]);
        a = r.Libpng(files[i]);
      }
      theirs += a;
      ours += b;
      ratios.push_back(Seconds(b) / Seconds(a));
      decodeRatios.push_back(Seconds(c) / Seconds(a));
      libpngT.push_back(Seconds(a) * 1e6);
      loadT.push_back(Seconds(b) * 1e6);
      decodeT.push_back(Seconds(c) * 1e6);
      importT.push_back(Seconds(b - c) * 1e6);
    }
    roundRatios.push_back(Seconds(ours) / Seconds(theirs));
  }
  KindResult k;
  k.kind = kind;
  k.frames = static_cast<int>(files.size());
  k.libpngUs = Quantile(libpngT, 0.5);
  k.loadUs = Quantile(loadT, 0.5);
  k.decodeUs = Quantile(decodeT, 0.5);
  k.importUs = Quantile(importT, 0.5);
  k.ratio = Quantile(ratios, 0.5);
  k.ratioLow = Quantile(ratios, 0.25);
  k.ratioHigh = Quantile(ratios, 0.75);
  k.roundMin = *std::min_element(roundRatios.begin(), roundRatios.end());
  k.roundMax = *std::max_element(roundRatios.begin(), roundRatios.end());
  k.decodeRatio = Quantile(decodeRatios, 0.5);
  return k;
}

std::string Option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("TOLLIVEX_CORPUS");
  const std::filesystem::path corpus = Option(argc, argv, "corpus", env != nullptr ? env : "/tmp/corpus");
  const int rounds = std::max(1, std::atoi(Option(argc, argv, "rounds", "7").c_str()));
  std::vector<std::string> kinds;
  {
    std::stringstream list(Option(argc, argv, "kinds", ""));
    for (std::string k; std::getline(list, k, ',');)
      if (!k.empty()) kinds.push_back(k);
    if (kinds.empty()) kinds.assign(std::begin(kKinds), std::end(kKinds));
  }

  std::printf("LoadImageFile against libpng to RGBA, %d rounds, frames interleaved (%s)\n", rounds,
              corpus.string().c_str());
  std::printf("%-13s %6s %10s %10s %10s %10s  %-19s %-13s %s\n", "kind", "frames", "libpng us",
              "load us", "decode us", "import us", "load/libpng (q1-q3)", "rounds",
              "decode/libpng");
  bool any = false;
  for (const std::string& kind : kinds) {
    const std::vector<std::string> files = Frames(corpus / kind);
    if (files.empty()) {
      std::printf("%-13s no frames in %s\n", kind.c_str(), (corpus / kind).string().c_str());
      continue;
    }
    any = true;
    const KindResult k = Measure(kind, files, rounds);
    std::printf("%-13s %6d %10.0f %10.0f %10.0f %10.0f  %.3f (%.3f-%.3f)  %.3f-%.3f   %.3f\n",
                k.kind.c_str(), k.frames, k.libpngUs, k.loadUs, k.decodeUs, k.importUs, k.ratio,
                k.ratioLow, k.ratioHigh, k.roundMin, k.roundMax, k.decodeRatio);
    std::fflush(stdout);
  }
  return any ? 0 : 1;
}
