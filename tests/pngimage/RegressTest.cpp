// Files the fuzzer found hard, each of which must keep ending in one of the codec's
// exceptions, and hostile streams built in code.

#include <gtest/gtest.h>

#include <filesystem>

#include "PngTestSupport.h"
#include "pngimage/PngList.h"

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

TEST(Regressions, ManyChunksMoveTheListALogarithmicNumberOfTimes) {
  // 200,000 empty chunks make a 2.4 MB file; a list grown by ten places at a time would be
  // copied 20,000 times while it is read.
  TPNGPointerList list(nullptr);
  int moves = 0;
  while (list.Room() < 200000) {
    const std::uint32_t before = list.Room();
    list.GrowRoom();
    EXPECT_GE(list.Room(), before + 10);
    ++moves;
  }
  EXPECT_LT(moves, 40);

  Bytes file = Signature();
  Append(file, Chunk("IHDR", IhdrBody(1, 1, 8, 0)));
  Append(file, Chunk("IDAT", Zlib({0, 0})));
  const Bytes empty = Chunk("emPt", {});
  for (int i = 0; i < 200000; ++i) Append(file, empty);
  Append(file, Chunk("IEND", {}));
  TPNGObject image;
  Decode(image, file);
  EXPECT_EQ(image.OwnedChunks.ItemCount(), 200003u);
}

}  // namespace
