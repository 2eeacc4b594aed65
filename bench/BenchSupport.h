#pragma once
// What the benchmarks against libpng share: libpng's reading to RGBA and the yardstick of a
// save, the corpus frames, the interleaving of the two sides and the report of a spread.

#include <png.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// libpng asked for 8-bit RGBA whatever the file holds: palettes and low grey depths
// expanded, tRNS to alpha, 16-bit cut to 8, grey to RGB, alpha added, Adam7 undone.
inline void AskForRgba8(png_structp png, png_infop info) {
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// libpng's read of one file as 8-bit RGBA into `pixels` and the `rows` pointing into it,
// both kept by the caller so that a reused pair keeps its storage; false when libpng
// refuses the file.
inline bool LibpngReadFile(const std::string& path, std::vector<png_byte>& pixels,
                           std::vector<png_bytep>& rows) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    AskForRgba8(png, info);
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

// The real frames that bench/gen-corpus.sh writes: <root>/<kind>/f001.png .. f060.png, the
// root from TOLLIVEX_CORPUS or /tmp/corpus. Empty when any of the `count` frames is missing.
inline std::vector<std::string> CorpusFrames(const std::string& kind, int count = 60) {
  const char* root = std::getenv("TOLLIVEX_CORPUS");
  const std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp/corpus") / kind;
  std::vector<std::string> paths;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.png", i);
    const std::filesystem::path p = dir / name;
    if (!std::filesystem::exists(p)) return {};
    paths.push_back(p.string());
  }
  return paths;
}

// libpng encoding 8-bit RGBA rows at `level` as one PNG appended to `file`.
inline bool LibpngEncodeRgba(std::FILE* file, png_uint_32 width, png_uint_32 height,
                             png_bytepp rows, int level) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return ok;
}

// What a save is measured against: libpng decoding every frame to 8-bit RGBA and encoding
// it at the save's level, frame by frame, into one output file. The decode storage is kept
// from frame to frame and run to run, as the program keeps its scratch bitmap.
class Yardstick {
 public:
  // Decode and encode of every frame; false when libpng refused something.
  bool Run(const std::vector<std::string>& frames, const std::string& out, int level) {
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (const std::string& path : frames) {
      if (!ok || !LibpngReadFile(path, pixels_, rows_) || rows_.empty()) {
        ok = false;
        break;
      }
      const auto height = static_cast<png_uint_32>(rows_.size());
      const auto width = static_cast<png_uint_32>(pixels_.size() / rows_.size() / 4);
      ok = LibpngEncodeRgba(file, width, height, rows_.data(), level);
    }
    return std::fclose(file) == 0 && ok;
  }
  // The decodes alone.
  bool Decode(const std::vector<std::string>& frames) {
    bool ok = true;
    for (const std::string& path : frames) {
      ok = ok && LibpngReadFile(path, pixels_, rows_);
    }
    return ok;
  }

 private:
  std::vector<png_byte> pixels_;
  std::vector<png_bytep> rows_;
};

// A run's two output files go; the save is first copied to keep/<kind>.png when keep is
// set, for comparing files byte by byte.
inline void KeepAndRemove(const std::string& saved, const std::string& reference,
                          const std::string& keep, const std::string& kind) {
  if (!keep.empty()) {
    std::filesystem::create_directories(keep);
    std::filesystem::copy_file(saved, std::filesystem::path(keep) / (kind + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove(saved);
  std::filesystem::remove(reference);
}

inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs every item once a round, `rounds` times, each round starting one item further on
// (A B C, B C A, C A B, ...) so that no item always runs first or after the same one. Each
// item answers its own time in seconds; the result is times[item][round].
inline std::vector<std::vector<double>> Interleave(int rounds,
                                                   const std::vector<std::function<double()>>& items) {
  std::vector<std::vector<double>> times(items.size(), std::vector<double>(rounds));
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % items.size();
      times[i][r] = items[i]();
    }
  }
  return times;
}

// Median with the quartiles and the extremes of a set of figures (ratios or times).
struct Spread {
  double Median = 0, Low = 0, High = 0, Min = 0, Max = 0;
};

inline double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const double at = q * static_cast<double>(v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(at);
  const auto nth = v.begin() + static_cast<std::ptrdiff_t>(i);
  std::nth_element(v.begin(), nth, v.end());
  if (i + 1 == v.size()) return *nth;
  const double f = at - static_cast<double>(i);
  return *nth * (1 - f) + *std::min_element(nth + 1, v.end()) * f;
}

inline Spread SpreadOf(const std::vector<double>& v) {
  return {Quantile(v, 0.5), Quantile(v, 0.25), Quantile(v, 0.75), Quantile(v, 0), Quantile(v, 1)};
}

// a[r] / b[r] for every round r.
inline std::vector<double> PairRatios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(b[i] > 0 ? a[i] / b[i] : 0);
  return r;
}

// "label  1.034  [1.021 .. 1.046]  (1.010 .. 1.060)": median, quartiles, extremes.
inline void PrintSpread(const std::string& label, const std::vector<double>& v, double scale = 1,
                        const char* format = "%.3f") {
  const Spread s = SpreadOf(v);
  std::string f = std::string("%-54s ") + format + "  [" + format + " .. " + format + "]  (" +
                  format + " .. " + format + ")\n";
  std::printf(f.c_str(), label.c_str(), s.Median * scale, s.Low * scale, s.High * scale,
              s.Min * scale, s.Max * scale);
}

// --name value and --flag arguments.
inline std::string Arg(int argc, char** argv, const std::string& name, const std::string& def = "") {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == "--" + name) return i + 1 < argc ? argv[i + 1] : "1";
  }
  return def;
}

inline std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (char c : text + ",") {
    if (c == ',') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

// The corpus kinds the whole-job figures are quoted for, and every PNG kind of the corpus.
inline const char* const kMainKinds = "testsrc2-640,life-320,rgba-256";
inline const char* const kPngKinds =
    "testsrc2-640,life-320,rgba-256,palette-640,grey-640,deep16-640,adam7-640,mandel-480,"
    "testsrc2-1280";

}  // namespace bench
