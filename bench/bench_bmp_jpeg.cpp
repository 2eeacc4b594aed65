// Frame loads of BMP and JPEG files against the libraries underneath, both sides in one
// process, interleaved frame by frame: LoadImageFile into one bitmap kept across frames,
// against stb_image loading the same BMP to RGBA, and against libjpeg's own float-IDCT
// decode of the same JPEG to RGB (jpeg_read_scanlines into a buffer kept across frames, and
// again into a buffer made for each frame).
// stb_image is measured twice: loading the file itself, and decoding the file read into
// memory in one go.
// Each pair's order alternates; the report is the median of the per-pair time ratios with
// their spread, and the minor page faults of each side per pass over the frames.
//
//   bench_bmp_jpeg [corpus folder, default $TOLLIVEX_CORPUS or /tmp/corpus] [rounds, default 15] [bmp | jpeg]
//
// The corpus is bench/gen-corpus.sh's: bmp-640 and jpeg-640, f001..f060.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include <jpeglib.h>

#include "BenchSupport.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"

namespace {

constexpr int kFrames = 60;

using Clock = std::chrono::steady_clock;

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// One side of a pair: loads one file, keeps what it decoded for the pixel check.
struct Side {
  virtual ~Side() = default;
  virtual void Load(const std::string& path) = 0;
  // The last picture as ARGB words, rows from the top.
  virtual std::vector<std::uint32_t> Pixels() const = 0;
  bool checking = false;  // keep what Pixels() needs; off while timed
  double seconds = 0;
  long faults = 0;
};

struct Ours final : Side {
  TBitmap32 bitmap;  // the caller's bitmap, reused as Open, Optimize and Save do
  void Load(const std::string& path) override { LoadImageFile(bitmap, path); }
  std::vector<std::uint32_t> Pixels() const override {
    return {bitmap.Bits(), bitmap.Bits() + static_cast<std::size_t>(bitmap.Width()) * bitmap.Height()};
  }
};

// stb_image reading the file itself, or, with `fromMemory`, decoding a copy of the file read
// in one go (the read counts): its fastest way to a picture.
struct Stb final : Side {
  explicit Stb(bool fromMemory) : fromMemory(fromMemory) {}
  bool fromMemory;
  std::vector<stbi_uc> file;
  std::vector<std::uint32_t> last;
  void Load(const std::string& path) override {
    int w = 0, h = 0, n = 0;
    stbi_uc* rgba = nullptr;
    if (fromMemory) {
      FILE* f = std::fopen(path.c_str(), "rb");
      if (f == nullptr) std::exit(1);
      std::fseek(f, 0, SEEK_END);
      file.resize(static_cast<std::size_t>(std::ftell(f)));
      std::fseek(f, 0, SEEK_SET);
      if (std::fread(file.data(), 1, file.size(), f) != file.size()) std::exit(1);
      std::fclose(f);
      rgba = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4);
    } else {
      rgba = stbi_load(path.c_str(), &w, &h, &n, 4);
    }
    if (rgba == nullptr) {
      std::fprintf(stderr, "stb_image refuses %s\n", path.c_str());
      std::exit(1);
    }
    if (checking) {
      last.resize(static_cast<std::size_t>(w) * h);
      for (std::size_t i = 0; i < last.size(); ++i) {
        const stbi_uc* p = rgba + 4 * i;
        last[i] = static_cast<std::uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
      }
    }
    stbi_image_free(rgba);
  }
  std::vector<std::uint32_t> Pixels() const override { return last; }
};

// libjpeg decoding into a buffer kept across frames, or, with `freshBuffer`, into one made
// for each frame and freed after it, as the frame load makes its picture.
struct Libjpeg final : Side {
  explicit Libjpeg(bool freshBuffer) : freshBuffer(freshBuffer) {}
  bool freshBuffer;
  std::vector<JSAMPLE> rgb;
  int width = 0, height = 0;
  void Load(const std::string& path) override {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) std::exit(1);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);  // its error_exit ends the process
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    std::unique_ptr<JSAMPLE[]> fresh;
    JSAMPLE* pixels = nullptr;
    if (freshBuffer) {
      fresh.reset(new JSAMPLE[bytes]);  // not cleared, as no decoder clears its picture
      pixels = fresh.get();
    } else {
      rgb.resize(bytes);
      pixels = rgb.data();
    }
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels + stride * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    if (freshBuffer && checking) rgb.assign(pixels, pixels + bytes);
  }
  std::vector<std::uint32_t> Pixels() const override {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const JSAMPLE* p = rgb.data() + 3 * i;
      out[i] = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
    }
    return out;
  }
};

void Timed(Side& side, const std::string& path) {
  const long faults = MinorFaults();
  const auto start = Clock::now();
  side.Load(path);
  side.seconds += std::chrono::duration<double>(Clock::now() - start).count();
  side.faults += MinorFaults() - faults;
}

using bench::Quantile;

// Returns false when a picture differs or a file is missing.
bool Compare(const char* kind, const std::vector<std::string>& files, Ours& ours, Side& theirs,
             const char* theirName, int rounds, double target) {
  // A first pass checks every picture against the library's and warms the caches.
  int differing = 0;
  theirs.checking = true;
  for (const std::string& f : files) {
    ours.Load(f);
    theirs.Load(f);
    if (ours.Pixels() != theirs.Pixels()) ++differing;
  }
  theirs.checking = false;
  if (differing != 0) {
    std::printf("%s: %d of %zu pictures differ from %s's\n", kind, differing, files.size(),
                theirName);
    return false;
  }
  ours.seconds = theirs.seconds = 0;
  ours.faults = theirs.faults = 0;
  std::vector<double> pairs, passes, oursMs, theirsMs;
  for (int r = 0; r < rounds; ++r) {
    const double oursBefore = ours.seconds, theirsBefore = theirs.seconds;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const double a = ours.seconds, b = theirs.seconds;
      if ((r + i) % 2 == 0) {
        Timed(ours, files[i]);
        Timed(theirs, files[i]);
      } else {
        Timed(theirs, files[i]);
        Timed(ours, files[i]);
      }
      pairs.push_back((ours.seconds - a) / (theirs.seconds - b));
      oursMs.push_back((ours.seconds - a) * 1e3);
      theirsMs.push_back((theirs.seconds - b) * 1e3);
    }
    passes.push_back((ours.seconds - oursBefore) / (theirs.seconds - theirsBefore));
  }
  std::printf("%s: %d rounds x %zu frames\n", kind, rounds, files.size());
  std::printf("  per frame ms     ours %.3f   %s %.3f   (medians)\n", Quantile(oursMs, 0.5),
              theirName, Quantile(theirsMs, 0.5));
  std::printf("  per-pair ratio   median %.3f   p10 %.3f   p90 %.3f   (target <= %.2f)\n",
              Quantile(pairs, 0.5), Quantile(pairs, 0.1), Quantile(pairs, 0.9), target);
  std::printf("  per-round ratio  median %.3f   min %.3f   max %.3f\n", Quantile(passes, 0.5),
              Quantile(passes, 0), Quantile(passes, 1));
  std::printf("  minor faults per %zu frames   ours %.0f   %s %.0f\n", files.size(),
              static_cast<double>(ours.faults) / rounds, theirName,
              static_cast<double>(theirs.faults) / rounds);
  return true;
}

std::vector<std::string> Frames(const std::filesystem::path& dir, const char* ext) {
  std::vector<std::string> files;
  for (int i = 1; i <= kFrames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.%s", i, ext);
    const auto path = dir / name;
    if (!std::filesystem::is_regular_file(path)) return {};
    files.push_back(path.string());
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("TOLLIVEX_CORPUS");
  const std::filesystem::path corpus = argc > 1 ? argv[1] : env != nullptr ? env : "/tmp/corpus";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const std::string only = argc > 3 ? argv[3] : "";
  const auto bmp = Frames(corpus / "bmp-640", "bmp");
  const auto jpeg = Frames(corpus / "jpeg-640", "jpg");
  if (bmp.empty() || jpeg.empty()) {
    std::fprintf(stderr, "no corpus in %s: run bench/gen-corpus.sh %s\n",
                 corpus.c_str(), corpus.c_str());
    return 1;
  }
  bool same = true;
  if (only.empty() || only == "bmp") {
    Ours ours;
    Stb stb(false);
    same = Compare("bmp-640", bmp, ours, stb, "stb_image", rounds, 1.0) && same;
    Stb stbMemory(true);
    same = Compare("bmp-640 (stb from memory)", bmp, ours, stbMemory, "stb_image", rounds, 1.0) &&
           same;
  }
  if (only.empty() || only == "jpeg") {
    Ours ours;
    Libjpeg kept(false);
    same = Compare("jpeg-640", jpeg, ours, kept, "libjpeg", rounds, 1.1) && same;
    Libjpeg fresh(true);
    same = Compare("jpeg-640 (libjpeg into a fresh buffer per frame)", jpeg, ours, fresh,
                   "libjpeg", rounds, 1.1) &&
           same;
  }
  return same ? 0 : 1;
}
