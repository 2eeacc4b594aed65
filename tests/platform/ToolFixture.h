#pragma once
// Test files are written and read back by tools we did not write (ImageMagick, libjpeg's
// djpeg and cjpeg); these helpers run them in a scratch folder of the test's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testtools {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A folder removed with everything in it when the test ends.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tollivex-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs a shell command; its output goes to the test log only when it fails.
inline bool RunTool(const std::string& command) {
  const int status = std::system((command + " 2>&1").c_str());
  if (status != 0) ADD_FAILURE() << "command failed (" << status << "): " << command;
  return status == 0;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

// ImageMagick's own reading of an image file: width * height RGBA quadruples.
inline Bytes ImageMagickRgba(const ScratchDir& dir, const std::string& file) {
  const std::string raw = dir / "readback.rgba";
  if (!RunTool("convert " + Quote(file) + " -depth 8 rgba:" + Quote(raw))) return {};
  return ReadFile(raw);
}

// A deterministic picture of varied colours and alphas (a small linear congruential walk).
inline Bytes NoiseRgba(int width, int height, std::uint32_t seed) {
  Bytes out(static_cast<std::size_t>(width) * height * 4);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

}  // namespace testtools
