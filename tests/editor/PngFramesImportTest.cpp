// PNG frames read into 32-bit bitmaps by the loader. Every file of the conformance suite is
// compared with what the stock libpng decodes, turned into the pixels a frame must hold:
// colours through the gamma table (palette and grey ramp included), black where a picture
// with one key colour shows that colour, (c x a + 255) >> 8 for graded alpha over black,
// the raw grey sample for grey with alpha, and alpha from the file only for grey with alpha
// and RGBA. Broken files raise and leave the bitmap as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../pngimage/LibpngOracle.h"
#include "../pngimage/PngTestSupport.h"
#include "TestImages.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"
#include "platform/Exception.h"

namespace {

const std::string kSuite = std::string(TOLLIVEX_TESTDATA) + "/pngsuite/";
const std::string kCrcMessage =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces "
    "of data (crc error)";

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The body of the file's first chunk of `type`, read from the bytes themselves.
std::optional<Bytes> FirstChunk(const Bytes& file, const std::string& type) {
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = static_cast<std::uint32_t>(file[at]) << 24 | file[at + 1] << 16 |
                                 file[at + 2] << 8 | file[at + 3];
    if (length > file.size() - at - 12) break;
    if (std::string(file.begin() + at + 4, file.begin() + at + 8) == type)
      return Bytes(file.begin() + at + 8, file.begin() + at + 8 + length);
    at += 12 + length;
  }
  return std::nullopt;
}

// The display table of a gAMA value: round((i / 255) ^ (1 / (gamma x 2.2)) x 255), in
// extended precision, halves to even; the identity without gAMA or for the value 0.
std::array<int, 256> GammaTable(const OracleImage& ref) {
  std::array<int, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = i;
  if (!ref.hasGamma || ref.gamma == 0) return t;
  const long double exponent = 1.0L / ((ref.gamma / 100000.0L) * 2.2L);
  for (int i = 1; i < 256; ++i)
    t[i] = static_cast<int>(std::nearbyint(std::exp(exponent * std::log(i / 255.0L)) * 255.0L));
  return t;
}

TColor32 Argb(int a, int r, int g, int b) {
  return static_cast<TColor32>(a) << 24 | static_cast<TColor32>(r) << 16 |
         static_cast<TColor32>(g) << 8 | static_cast<TColor32>(b);
}

int Over(int c, int a) { return (c * a + 255) >> 8; }

// What the frame must hold, pixel by pixel from the top-left.
std::vector<TColor32> ExpectedFrame(const OracleImage& ref, const std::optional<Bytes>& trns) {
  const std::array<int, 256> g = GammaTable(ref);
  const int depth = ref.bitDepth;
  // A grey sample as the 8-bit value its ramp entry stands for.
  const auto grey = [&](int s) { return depth >= 8 ? s : s * 255 / ((1 << depth) - 1); };
  const auto paletteColour = [&](int i) {
    if (3 * static_cast<std::size_t>(i) + 2 >= ref.palette.size()) return Argb(0, 0, 0, 0);
    return Argb(0, g[ref.palette[3 * i]], g[ref.palette[3 * i + 1]], g[ref.palette[3 * i + 2]]);
  };

  // The one key colour, when there is one.
  std::optional<TColor32> key;
  bool gradedPalette = false;
  if (trns && ref.colourType == 0 && trns->size() >= 2) {
    const int sample = (*trns)[0] << 8 | (*trns)[1];
    const int v = g[grey(depth == 16 ? sample >> 8 : sample)];
    key = Argb(0, v, v, v);
  } else if (trns && ref.colourType == 2 && trns->size() >= 6) {
    key = Argb(0, (*trns)[1], (*trns)[3], (*trns)[5]);
  } else if (trns && ref.colourType == 3) {
    const auto notOpaque = std::count_if(trns->begin(), trns->end(), [](int a) { return a != 255; });
    if (notOpaque == 1) {
      const auto clear = std::find(trns->begin(), trns->end(), 0);
      key = clear == trns->end() ? TColor32{0} : paletteColour(static_cast<int>(clear - trns->begin()));
    } else {
      gradedPalette = true;
    }
  }

  std::vector<TColor32> out;
  for (std::uint32_t y = 0; y < ref.height; ++y) {
    for (std::uint32_t x = 0; x < ref.width; ++x) {
      const std::uint8_t* s = ref.Pixel(x, y);
      TColor32 c = 0;
      switch (ref.colourType) {
        case 0: c = Argb(0, g[grey(s[0])], g[grey(s[0])], g[grey(s[0])]); break;
        case 2: c = Argb(0, g[s[0]], g[s[1]], g[s[2]]); break;
        case 3: c = paletteColour(s[0]); break;
        case 4: {
          const int v = Over(s[0], s[1]);
          out.push_back(Argb(s[1], v, v, v));
          continue;
        }
        case 6:
          out.push_back(Argb(s[3], Over(g[s[0]], s[3]), Over(g[s[1]], s[3]), Over(g[s[2]], s[3])));
          continue;
      }
      if (key && c == *key) c = 0;
      if (gradedPalette) {
        const int a = s[0] < trns->size() ? (*trns)[s[0]] : 255;
        c = Argb(0, Over((c >> 16) & 255, a), Over((c >> 8) & 255, a), Over(c & 255, a));
      }
      out.push_back(c | 0xFF000000u);
    }
  }
  return out;
}

std::vector<TColor32> Pixels(const TBitmap32& b) {
  return std::vector<TColor32>(b.Bits(), b.Bits() + static_cast<std::size_t>(b.Width()) * b.Height());
}

// A 3 x 2 picture the loader must replace, or keep when it fails.
void FillOld(TBitmap32& b) {
  b.SetSize(3, 2);
  for (int i = 0; i < 6; ++i) b.Bits()[i] = 0x11223344u * static_cast<TColor32>(i + 1);
}

// The first few pixels that differ, for the failure message.
std::string Differences(const std::vector<TColor32>& want, const std::vector<TColor32>& got,
                        int width) {
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < want.size() && i < got.size() && shown < 4; ++i) {
    if (want[i] == got[i]) continue;
    char line[96];
    std::snprintf(line, sizeof line, " (%d,%d) want %08X got %08X;", static_cast<int>(i % width),
                  static_cast<int>(i / width), want[i], got[i]);
    out += line;
    ++shown;
  }
  return out;
}

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class PngFramesSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(PngFramesSuite, FrameHoldsWhatLibpngDecodesOrTheOldPictureStays) {
  const std::string name = GetParam();
  const std::string path = kSuite + name;
  const Bytes file = ReadBytes(path);
  OracleImage ref;
  const bool sound = LibpngDecode(file, ref);
  TBitmap32 bitmap;
  FillOld(bitmap);
  const std::vector<TColor32> old = Pixels(bitmap);

  if (!sound) {
    ASSERT_EQ(name[0], 'x') << "libpng refuses " << name << ": " << ref.error;
    try {
      LoadImageFile(bitmap, path);
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
      if (name == "xcsn0g01.png" || name == "xhdn0g08.png") {
        EXPECT_EQ(e.Message(), kCrcMessage);
      }
    }
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(Pixels(bitmap), old);
    return;
  }
  ASSERT_NO_THROW(LoadImageFile(bitmap, path));
  ASSERT_EQ(bitmap.Width(), static_cast<int>(ref.width));
  ASSERT_EQ(bitmap.Height(), static_cast<int>(ref.height));
  const std::vector<TColor32> want = ExpectedFrame(ref, FirstChunk(file, "tRNS"));
  const std::vector<TColor32> got = Pixels(bitmap);
  EXPECT_TRUE(want == got) << name << Differences(want, got, bitmap.Width());
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngFramesSuite, ::testing::ValuesIn(SuiteFiles()),
                         [](const auto& info) { return info.param.substr(0, info.param.size() - 4); });

// A picture's pixels written by libpng, RGBA, no gamma.
Bytes Rgba(std::uint32_t w, std::uint32_t h, const Bytes& samples) {
  return LibpngEncode(w, h, 6, 8, 0, samples);
}

TEST(PngFrames, RgbaColoursAreMultipliedByTheirAlpha) {
  testimages::Folder folder;
  const std::string path = folder.Path("rgba.png");
  // Four pixels blended side by side and a fifth alone after them.
  WriteBytes(path, Rgba(5, 1, {200, 100, 50, 128, 10, 20, 30, 255, 40, 50, 60, 0, 255, 255, 255, 1,
                               200, 100, 50, 128}));
  TBitmap32 bitmap;
  ASSERT_NO_THROW(LoadImageFile(bitmap, path));
  EXPECT_EQ(Pixels(bitmap),
            (std::vector<TColor32>{0x80643219, 0xFF0A141E, 0, 0x01010101, 0x80643219}));
}

TEST(PngFrames, TheSameFileGivesTheSamePixelsInANewAResizedAndAReusedBitmap) {
  const std::string rgba = kSuite + "basn6a08.png";
  TBitmap32 fresh, resized, reused;
  ASSERT_NO_THROW(LoadImageFile(fresh, rgba));
  FillOld(resized);
  ASSERT_NO_THROW(LoadImageFile(resized, rgba));
  ASSERT_NO_THROW(LoadImageFile(reused, kSuite + "basn2c08.png"));
  ASSERT_EQ(reused.Width(), fresh.Width());
  ASSERT_NO_THROW(LoadImageFile(reused, rgba));
  EXPECT_EQ(Pixels(resized), Pixels(fresh));
  EXPECT_EQ(Pixels(reused), Pixels(fresh));
}

TEST(PngFrames, KeyColouredGreyPixelsComeOutOpaqueBlack) {
  // 8-bit grey with gAMA 1.0 and the key 128: the picture shows 128 as 186, and that grey is
  // the key colour; 64 shows as 136.
  testimages::Folder folder;
  const std::string path = folder.Path("grey.png");
  WriteBytes(path, Png({Chunk("IHDR", IhdrBody(3, 1, 8, 0)), Chunk("gAMA", Be32(100000)),
                        Chunk("tRNS", {0, 128}), Chunk("IDAT", Zlib({0, 128, 64, 128})),
                        Chunk("IEND", {})}));
  TBitmap32 bitmap;
  ASSERT_NO_THROW(LoadImageFile(bitmap, path));
  EXPECT_EQ(Pixels(bitmap), (std::vector<TColor32>{0xFF000000, 0xFF888888, 0xFF000000}));
}

TEST(PngFrames, FailuresWhileReadingKeepTheBitmapAndWhileDrawingLeaveItClear) {
  testimages::Folder folder;
  // A graded palette picture whose second pixel's index lies beyond its two entries.
  const std::string beyond = folder.Path("beyond.png");
  WriteBytes(beyond, Png({Chunk("IHDR", IhdrBody(2, 1, 4, 3)),
                          Chunk("PLTE", {255, 0, 0, 0, 0, 255}), Chunk("tRNS", {200, 100}),
                          Chunk("IDAT", Zlib({0, 0x13})), Chunk("IEND", {})}));
  TBitmap32 bitmap;
  FillOld(bitmap);
  try {
    LoadImageFile(bitmap, beyond);
    ADD_FAILURE() << "nothing raised";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "There is no such palette entry.");
  }
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(Pixels(bitmap), (std::vector<TColor32>{0, 0}));

  const std::string missing = folder.Path("gone.png");
  FillOld(bitmap);
  const std::vector<TColor32> old = Pixels(bitmap);
  try {
    LoadImageFile(bitmap, missing);
    ADD_FAILURE() << "nothing raised";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << e.Message();
  }
  EXPECT_EQ(Pixels(bitmap), old);
}

TEST(PngFrames, AnEmptyPictureGivesAnEmptyBitmap) {
  testimages::Folder folder;
  const std::string path = folder.Path("empty.png");
  WriteBytes(path, Png({Chunk("IHDR", IhdrBody(0, 3, 8, 6)), Chunk("IDAT", Zlib({0, 0, 0})),
                        Chunk("IEND", {})}));
  TBitmap32 bitmap;
  FillOld(bitmap);
  ASSERT_NO_THROW(LoadImageFile(bitmap, path));
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 3);
}

}  // namespace
