// The conformance suite, file by file: every sound file decodes to what the stock libpng
// decodes, mapped to the picture's layout; every broken file ends in its codec exception.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "LibpngOracle.h"
#include "PictureCompare.h"
#include "PngTestSupport.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

// The slash at the end matters, since file names are appended to it directly.
const std::string kSuite = std::string(TOLLIVEX_TESTDATA) + "/pngsuite/";

Bytes ReadFile(const std::string& path) {
  TMemoryStream m;
  m.LoadFromFile(path);
  return m.Data();
}

// Directory order is unspecified, so the names are sorted to keep the order of the tests the same
// on every machine. A missing folder throws from the iterator.
std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Broken {
  enum Kind { kFileHeader, kCrc, kIhdr, kNoData } kind;
};

// The broken files and what each must end in.
const std::map<std::string, Broken::Kind>& BrokenFiles() {
  // Built on the first call and shared by later ones. A new broken file needs an entry here, or
  // its test fails at the check on the leading x.
  static const std::map<std::string, Broken::Kind> files = {
      {"xs1n0g01.png", Broken::kFileHeader}, {"xs2n0g01.png", Broken::kFileHeader},
      {"xs4n0g01.png", Broken::kFileHeader}, {"xs7n0g01.png", Broken::kFileHeader},
      {"xcrn0g04.png", Broken::kFileHeader}, {"xlfn0g04.png", Broken::kFileHeader},
      {"xhdn0g08.png", Broken::kCrc},        {"xcsn0g01.png", Broken::kCrc},
      {"xc1n0g08.png", Broken::kIhdr},       {"xc9n2c08.png", Broken::kIhdr},
      {"xd0n2c08.png", Broken::kIhdr},       {"xd3n2c08.png", Broken::kIhdr},
      {"xd9n2c08.png", Broken::kIhdr},       {"xdtn0g01.png", Broken::kNoData},
  };
  return files;
}

class Suite : public ::testing::TestWithParam<std::string> {};

TEST_P(Suite, DecodesAsLibpngDoesOrFailsWithItsException) {
  const std::string name = GetParam();
  const Bytes file = ReadFile(kSuite + name);
  TPNGObject image;
  const auto broken = BrokenFiles().find(name);
  if (broken != BrokenFiles().end()) {
    OracleImage ref;
    // libpng has to refuse the file as well, which shows that the file is at fault and not just
    // our reader.
    EXPECT_FALSE(LibpngDecode(file, ref)) << "libpng takes " << name;
    const auto run = [&] { Decode(image, file); };
    // The exception class is a template argument, fixed at compile time, so each kind needs its
    // own case.
    switch (broken->second) {
      case Broken::kFileHeader: ExpectCodecError<EPNGInvalidFileHeader>(run, kMsgInvalidFileHeader); break;
      case Broken::kCrc: ExpectCodecError<EPngInvalidCRC>(run, kMsgInvalidCrc); break;
      case Broken::kIhdr: ExpectCodecError<EPngInvalidIHDR>(run, kMsgInvalidIhdr); break;
      case Broken::kNoData: ExpectCodecError<EPNGNoImageData>(run, kMsgNoImageData); break;
    }
    return;
  }
  // Names that start with x mark broken files; one that is not in the map must not be judged as a
  // sound file.
  ASSERT_EQ(name[0] == 'x', false) << "a broken file without its expected exception";
  OracleImage ref;
  ASSERT_TRUE(LibpngDecode(file, ref)) << ref.error;
  ASSERT_NO_THROW(Decode(image, file));
  ExpectSamePicture(name, image, ref);
  EXPECT_EQ(image.InterlaceKind, ref.interlace);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, Suite, ::testing::ValuesIn(SuiteFiles()),
                         [](const auto& info) {
                           // Drops the four characters of ".png", because GoogleTest allows only
                           // letters, digits and underscores in a parameter name.
                           std::string n = info.param.substr(0, info.param.size() - 4);
                           return n;
                         });

// Each Adam7 file gives the same bitmap and alpha plane as its non-interlaced twin, byte for
// byte, padding included.
TEST(SuiteTwins, InterlacedFilesEqualTheirTwins) {
  int pairs = 0;
  for (const auto& name : SuiteFiles()) {
    // The fourth letter tells interlaced from plain: basi0g01.png has the twin basn0g01.png.
    // Broken files have no picture to compare.
    if (name.size() < 4 || name[3] != 'i' || name[0] == 'x') continue;
    std::string twin = name;
    twin[3] = 'n';
    if (!std::filesystem::exists(kSuite + twin)) continue;
    TPNGObject a, b;
    Decode(a, ReadFile(kSuite + name));
    Decode(b, ReadFile(kSuite + twin));
    const TChunkIHDR& ha = a.HeaderChunk();
    const TChunkIHDR& hb = b.HeaderChunk();
    // Must stop the test on a mismatch, as the comparison below takes its length from the first
    // image alone and would run past a smaller second buffer.
    ASSERT_EQ(ha.RowStride, hb.RowStride) << name;
    EXPECT_TRUE(std::equal(ha.DibBits, ha.DibBits + ha.RowStride * ha.PixelsHigh, hb.DibBits)) << name;
    // The plane holds one byte per pixel without row padding, hence width times height.
    if (ha.AlphaPlane != nullptr) {
      EXPECT_TRUE(std::equal(ha.AlphaPlane, ha.AlphaPlane + ha.PixelsWide * ha.PixelsHigh,
                             hb.AlphaPlane))
          << name;
    }
    ++pairs;
  }
  // Without a lower bound the test would pass when no twin was found at all.
  EXPECT_GE(pairs, 30);
}

}  // namespace
