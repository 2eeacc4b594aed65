// PNG frames read into 32-bit bitmaps by the loader. Every file of the conformance suite and
// of libpng's own selection is held against two parties: libpng's own decoding to RGBA (tRNS turned into alpha), whose
// straight colours and alpha a frame must hold, its colours through the codec's gamma table
// (grey with alpha keeps its raw grey); and the codec's own drawing, which opaque pictures
// must match word for word, whose key-colour road must leave out exactly the grey and RGB
// pixels that come out clear, and whose graded blend over black must be the frame's colours multiplied
// by their alpha. Broken files raise and leave the bitmap as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../pngimage/PngTestSupport.h"
#include "PngFramesRgba.h"
#include "TestImages.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/Graphic.h"

namespace {

const std::string kSuite = std::string(TOLLIVEX_TESTDATA) + "/pngsuite/";
// libpng's own selection beside it: the same pictures on other backgrounds and interlaced.
const std::string kContrib = std::string(TOLLIVEX_TESTDATA) + "/libpng-contrib/";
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

// The display table of a gAMA value: round((i / 255) ^ (1 / (gamma x 2.2)) x 255), in
// extended precision, halves to even; the identity without gAMA or for the value 0.
std::array<int, 256> GammaTable(const RgbaImage& ref) {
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

// What the frame must hold, pixel by pixel from the top-left: libpng's straight RGBA, the
// colours shown through the gamma table (grey with alpha: the raw grey), alpha 0 as 0.
std::vector<TColor32> ExpectedFrame(const RgbaImage& ref) {
  const std::array<int, 256> g = GammaTable(ref);
  std::vector<TColor32> out;
  for (std::uint32_t y = 0; y < ref.height; ++y) {
    for (std::uint32_t x = 0; x < ref.width; ++x) {
      const std::uint8_t* p = ref.Pixel(x, y);
      if (p[3] == 0) {
        out.push_back(0);
      } else if (ref.colourType == 4) {
        out.push_back(Argb(p[3], p[0], p[1], p[2]));
      } else {
        out.push_back(Argb(p[3], g[p[0]], g[p[1]], g[p[2]]));
      }
    }
  }
  return out;
}

std::vector<TColor32> Pixels(const TBitmap32& b) {
  return std::vector<TColor32>(b.Bits(), b.Bits() + static_cast<std::size_t>(b.Width()) * b.Height());
}

// A 3 x 2 picture the loader must replace, or keep when it fails.
void FillOld(TBitmap32& b, int w = 3, int h = 2) {
  b.SetSize(w, h);
  for (int i = 0; i < w * h; ++i) b.Bits()[i] = 0x11223344u * static_cast<TColor32>(i + 1);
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

// The codec's drawing of a file into a bitmap whose every pixel was `under`.
std::vector<TColor32> Drawn(const Bytes& file, TColor32 under, TTransparencyKind* kind) {
  TPNGObject image;
  Decode(image, file);
  TBitmap32 bitmap;
  bitmap.SetSize(image.PictureWidth(), image.PictureHeight());
  std::fill(bitmap.Bits(), bitmap.Bits() + bitmap.Width() * bitmap.Height(), under);
  TCanvas canvas(bitmap.Handle());
  image.RenderToCanvas(canvas, TRect{0, 0, bitmap.Width(), bitmap.Height()});
  *kind = image.TransparencyKind();
  return Pixels(bitmap);
}

int Over(int c, int a) { return (c * a + 255) >> 8; }

// Where the codec holds a pixel as key-coloured that libpng does not take for the key. The
// codec compares shown colours: a sample (its high byte at 16 bits) through the gamma table,
// which with gAMA 1.0 puts 254 and 255 on the same 255; libpng compares the samples. The
// white key of these files (and of their twins on other backgrounds) thus takes in one
// pixel of 0xFE (0xFEFE) in each. The interlaced twins have no gAMA.
const std::map<std::string, std::vector<std::pair<int, int>>> kKeyedBeyondLibpng = {
    {"tbbn2c16.png", {{12, 28}}},         {"tbgn2c16.png", {{12, 28}}},
    {"tbrn2c08.png", {{12, 28}}},         {"tbwn0g16.png", {{12, 28}}},
    {"contrib/ftbbn2c16.png", {{12, 28}}}, {"contrib/ftbgn2c16.png", {{12, 28}}},
    {"contrib/ftbrn2c08.png", {{12, 28}}}, {"contrib/ftbwn0g16.png", {{12, 28}}},
};

// Suite files by name, libpng's selection as "contrib/" and its name.
std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  for (const auto& [folder, prefix] : {std::pair{kSuite, ""}, std::pair{kContrib, "contrib/"}}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".png")
        names.push_back(prefix + entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string SuitePath(const std::string& name) {
  return name.rfind("contrib/", 0) == 0 ? kContrib + name.substr(8) : kSuite + name;
}

class PngFramesSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(PngFramesSuite, FrameHoldsLibpngsRgbaAndWhatTheCodecDrawsOrTheOldPictureStays) {
  const std::string name = GetParam();
  const std::string path = SuitePath(name);
  const Bytes file = ReadBytes(path);
  RgbaImage ref;
  const bool sound = LibpngDecodeRgba(file, ref);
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
  const int w = bitmap.Width();
  const std::vector<TColor32> got = Pixels(bitmap);

  // libpng, but for the named pixels, which come out clear where libpng shows them opaque.
  std::vector<TColor32> want = ExpectedFrame(ref);
  const auto named = kKeyedBeyondLibpng.find(name);
  if (named != kKeyedBeyondLibpng.end()) {
    for (const auto& [x, y] : named->second) {
      TColor32& p = want[static_cast<std::size_t>(y) * w + x];
      EXPECT_EQ(p >> 24, 255u) << name << " (" << x << "," << y << ")";
      p = 0;
    }
  }
  EXPECT_TRUE(want == got) << name << Differences(want, got, w);

  // The codec's own drawing, and what it would draw from the frame.
  TTransparencyKind kind;
  const std::vector<TColor32> overBlack = Drawn(file, 0, &kind);
  const std::vector<TColor32> overWhite = Drawn(file, 0x00FFFFFF, &kind);
  std::vector<TColor32> codec(got.size()), fromFrame(got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const TColor32 p = got[i];
    switch (kind) {
      case tkNone:
        codec[i] = overBlack[i] | 0xFF000000u;
        fromFrame[i] = p;
        break;
      case tkOneColor:
        // Left out by the key-colour road where the two backgrounds show through. A palette
        // takes its alphas from its entries instead, which libpng's decoding judges.
        codec[i] = overBlack[i] != overWhite[i] ? 0 : overBlack[i] | 0xFF000000u;
        fromFrame[i] = ref.colourType == 3 ? codec[i] : p;
        break;
      case tkPartial: {
        // The blend over black is the frame's colour multiplied by its alpha.
        const int a = static_cast<int>(p >> 24);
        codec[i] = overBlack[i] & 0x00FFFFFFu;
        fromFrame[i] = Argb(0, Over((p >> 16) & 255, a), Over((p >> 8) & 255, a), Over(p & 255, a));
        break;
      }
    }
  }
  EXPECT_TRUE(codec == fromFrame) << name << " against the codec's drawing"
                                  << Differences(codec, fromFrame, w);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngFramesSuite, ::testing::ValuesIn(SuiteFiles()),
                         [](const auto& info) {
                           std::string n = info.param.substr(0, info.param.size() - 4);
                           std::replace(n.begin(), n.end(), '/', '_');
                           return n;
                         });

// Raw image data: each row behind a filter byte 0.
Bytes Unfiltered(const Bytes& packed, std::size_t rowBytes) {
  Bytes raw;
  for (std::size_t at = 0; at < packed.size(); at += rowBytes) {
    raw.push_back(0);
    raw.insert(raw.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
               packed.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
  }
  return raw;
}

void Load(const Bytes& png, TBitmap32& bitmap) {
  testimages::Folder folder;
  const std::string path = folder.Path("frame.png");
  WriteBytes(path, png);
  LoadImageFile(bitmap, path);
}

TEST(PngFrames, ColoursStayStraightBesideTheirAlpha) {
  // RGBA: half-transparent, opaque, clear, nearly clear; then grey with alpha.
  TBitmap32 bitmap;
  ASSERT_NO_THROW(Load(SimplePng(IhdrBody(4, 1, 8, 6),
                                        Unfiltered({200, 100, 50, 128, 10, 20, 30, 255, 40, 50,
                                                    60, 0, 255, 255, 255, 1},
                                                   16)),
                              bitmap));
  EXPECT_EQ(Pixels(bitmap), (std::vector<TColor32>{0x80C86432, 0xFF0A141E, 0, 0x01FFFFFF}));
  ASSERT_NO_THROW(Load(
      SimplePng(IhdrBody(3, 1, 8, 4), Unfiltered({200, 128, 77, 0, 30, 255}, 6)), bitmap));
  EXPECT_EQ(Pixels(bitmap), (std::vector<TColor32>{0x80C8C8C8, 0, 0xFF1E1E1E}));
}

TEST(PngFrames, PaletteEntriesTakeTheirTrnsAlphaForBothKindsOfPaletteTransparency) {
  const Bytes palette = {255, 200, 0, 0, 0, 255, 10, 20, 30};
  struct Case {
    Bytes trns;
    std::vector<TColor32> want;  // pixels of index 0, 1, 2
  } cases[] = {
      {{128, 0}, {0x80FFC800, 0, 0xFF0A141E}},           // graded
      {{255, 128}, {0xFFFFC800, 0x800000FF, 0xFF0A141E}},  // one entry, half transparent
      {{0}, {0, 0xFF0000FF, 0xFF0A141E}},                  // one clear entry
      {{255, 255, 255}, {0xFFFFC800, 0xFF0000FF, 0xFF0A141E}},
  };
  for (const Case& c : cases) {
    TBitmap32 bitmap;
    ASSERT_NO_THROW(Load(Png({Chunk("IHDR", IhdrBody(3, 1, 8, 3)), Chunk("PLTE", palette),
                                     Chunk("tRNS", c.trns), Chunk("IDAT", Zlib({0, 0, 1, 2})),
                                     Chunk("IEND", {})}),
                                bitmap));
    EXPECT_EQ(Pixels(bitmap), c.want) << c.trns.size() << " alphas, the first " << +c.trns[0];
  }
}

TEST(PngFrames, KeyColouredGreyAndRgbPixelsComeOutClear) {
  // 8-bit grey with gAMA 1.0 and the key 128: the picture shows 128 as 186, and that grey is
  // the key colour; 64 shows as 136.
  TBitmap32 bitmap;
  ASSERT_NO_THROW(Load(Png({Chunk("IHDR", IhdrBody(3, 1, 8, 0)), Chunk("gAMA", Be32(100000)),
                                   Chunk("tRNS", {0, 128}), Chunk("IDAT", Zlib({0, 128, 64, 128})),
                                   Chunk("IEND", {})}),
                              bitmap));
  EXPECT_EQ(Pixels(bitmap), (std::vector<TColor32>{0, 0xFF888888, 0}));
  ASSERT_NO_THROW(Load(Png({Chunk("IHDR", IhdrBody(2, 1, 8, 2)),
                                   Chunk("tRNS", {0, 10, 0, 20, 0, 30}),
                                   Chunk("IDAT", Zlib({0, 10, 20, 30, 10, 20, 31})),
                                   Chunk("IEND", {})}),
                              bitmap));
  EXPECT_EQ(Pixels(bitmap), (std::vector<TColor32>{0, 0xFF0A141F}));
}

// Widths on both sides of the sixteen-pixel steps of the row conversion, every colour type,
// libpng's RGBA as the reference; the last pixel of the picture's top row is the last byte
// of its buffer.
class PngFramesWidths : public ::testing::TestWithParam<int> {};

TEST_P(PngFramesWidths, EveryKindOfRowComesOutAsLibpngDecodesIt) {
  const int w = GetParam();
  constexpr int h = 3;
  unsigned seed = 12345u + static_cast<unsigned>(w);
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  // Row 0 random, row 1 clear or keyed, row 2 random with every fourth pixel clear.
  const auto alphaAt = [&](int x, int y) -> std::uint8_t {
    if (y == 1) return 0;
    if (y == 2 && x % 4 == 0) return 0;
    return next();
  };
  struct Kind {
    int colourType, depth;
    Bytes extra;  // PLTE and tRNS
  };
  Bytes palette;
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {next(), next(), next()});
  Bytes graded;
  for (int i = 0; i < 256; ++i) graded.push_back(i % 5 == 0 ? 0 : next());
  const Kind kinds[] = {
      {2, 8, {}},
      {2, 8, Chunk("tRNS", {0, 7, 0, 8, 0, 9})},
      {6, 8, {}},
      {4, 8, {}},
      {0, 8, {}},
      {0, 8, Chunk("tRNS", {0, 7})},
      {3, 8, Chunk("PLTE", palette)},
      {3, 8, [&] { Bytes b = Chunk("PLTE", palette); Append(b, Chunk("tRNS", graded)); return b; }()},
      {3, 4, [&] { Bytes b = Chunk("PLTE", Bytes(palette.begin(), palette.begin() + 48)); Append(b, Chunk("tRNS", {0, 9, 200})); return b; }()},
      {3, 1, [&] { Bytes b = Chunk("PLTE", {1, 2, 3, 4, 5, 6}); Append(b, Chunk("tRNS", {0})); return b; }()},
  };
  for (const Kind& k : kinds) {
    const int channels = k.colourType == 2 ? 3 : k.colourType == 6 ? 4 : k.colourType == 4 ? 2 : 1;
    const std::size_t rowBytes = (static_cast<std::size_t>(w) * channels * k.depth + 7) / 8;
    Bytes packed;
    for (int y = 0; y < h; ++y) {
      if (k.depth < 8) {
        for (std::size_t i = 0; i < rowBytes; ++i) packed.push_back(y == 1 ? 0 : next());
        continue;
      }
      for (int x = 0; x < w; ++x) {
        if (k.colourType == 2 && y == 1 && x % 3 != 1) {
          packed.insert(packed.end(), {7, 8, 9});  // the key
          continue;
        }
        if (k.colourType == 0 && y == 1 && x % 2 == 0) {
          packed.push_back(7);
          continue;
        }
        for (int c = 0; c < channels; ++c) {
          const bool isAlpha = (k.colourType == 6 && c == 3) || (k.colourType == 4 && c == 1);
          packed.push_back(isAlpha ? alphaAt(x, y) : next());
        }
      }
    }
    Bytes png = Png({Chunk("IHDR", IhdrBody(static_cast<std::uint32_t>(w), h,
                                            static_cast<std::uint8_t>(k.depth),
                                            static_cast<std::uint8_t>(k.colourType)))});
    Append(png, k.extra);
    Append(png, Chunk("IDAT", Zlib(Unfiltered(packed, rowBytes))));
    Append(png, Chunk("IEND", {}));
    RgbaImage ref;
    ASSERT_TRUE(LibpngDecodeRgba(png, ref)) << ref.error;
    TBitmap32 bitmap;
    ASSERT_NO_THROW(Load(png, bitmap));
    const std::vector<TColor32> want = ExpectedFrame(ref);
    EXPECT_TRUE(Pixels(bitmap) == want)
        << "type " << k.colourType << " depth " << k.depth << Differences(want, Pixels(bitmap), w);
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, PngFramesWidths,
                         ::testing::Values(1, 2, 15, 16, 17, 31, 32, 33, 47, 50));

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

TEST(PngFrames, FailuresWhileReadingKeepTheBitmapAndWhileDrawingLeaveItClear) {
  testimages::Folder folder;
  // A graded palette picture whose second pixel's index lies beyond its two entries, into a
  // bitmap of another size and into one of its own size.
  const std::string beyond = folder.Path("beyond.png");
  WriteBytes(beyond, Png({Chunk("IHDR", IhdrBody(2, 1, 4, 3)),
                          Chunk("PLTE", {255, 0, 0, 0, 0, 255}), Chunk("tRNS", {200, 100}),
                          Chunk("IDAT", Zlib({0, 0x13})), Chunk("IEND", {})}));
  for (const int width : {3, 2}) {
    TBitmap32 bitmap;
    FillOld(bitmap, width, width == 2 ? 1 : 2);
    try {
      LoadImageFile(bitmap, beyond);
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "There is no such palette entry.");
    }
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(Pixels(bitmap), (std::vector<TColor32>{0, 0}));
  }

  const std::string missing = folder.Path("gone.png");
  TBitmap32 bitmap;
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
