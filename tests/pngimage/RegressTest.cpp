// Files the fuzzer found hard: each must keep ending in one of the codec's exceptions.

#include <gtest/gtest.h>

#include <filesystem>

#include "PngTestSupport.h"

namespace {

TEST(Regressions, EveryFileEndsInACodecException) {
  const std::filesystem::path dir = std::filesystem::path(TOLLIVEX_TEST_SOURCE) / "data" / "regress";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("png_", 0) != 0) continue;
    ++files;
    TMemoryStream file;
    file.LoadFromFile(entry.path().string());
    TPNGObject image;
    EXPECT_THROW(image.DecodeStream(file), Exception) << name;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
