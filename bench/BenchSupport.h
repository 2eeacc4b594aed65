#pragma once
// What the benchmarks against libpng share: libpng writing the input files and reading them
// back, and a console report that keeps each benchmark's time for the ratios at the end.

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// An 8-bit file at libpng's defaults from packed rows; false when it cannot be written.
inline bool LibpngWriteFile(const std::string& path, int width, int height, int colourType,
                            const std::vector<png_byte>& pixels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const std::size_t rowBytes = pixels.size() / static_cast<std::size_t>(height);
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(&pixels[static_cast<std::size_t>(y) * rowBytes]);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

enum class LibpngRows {
  AsStored,  // the file's own samples, no transformation
  Rgba8,     // whatever the file holds, as 8-bit RGBA
};

// libpng's read of one file into `pixels` and the `rows` pointing into it, both kept by the
// caller so that a reused pair keeps its storage; false when libpng refuses the file.
inline bool LibpngReadFile(const std::string& path, LibpngRows as, std::vector<png_byte>& pixels,
                           std::vector<png_bytep>& rows) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    if (as == LibpngRows::Rgba8) {
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
      png_read_update_info(png, info);
    }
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

// Prints as usual and keeps, by benchmark name, the time and counters that stand for each
// benchmark: the median with --benchmark_repetitions, otherwise the single run.
class TimeKeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool counts = (run.run_type == Run::RT_Iteration && run.repetitions <= 1) ||
                          (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median");
      if (!counts) continue;
      times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      counters_[run.run_name.function_name] = run.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const std::map<std::string, double>& Times() const { return times_; }
  // 0 for a benchmark that did not run or a counter it does not have.
  double Time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }
  double Counter(const std::string& name, const std::string& counter) const {
    const auto it = counters_.find(name);
    if (it == counters_.end()) return 0;
    const auto c = it->second.find(counter);
    return c == it->second.end() ? 0 : c->second.value;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, benchmark::UserCounters> counters_;
};

}  // namespace bench
