// PNG frames through the window, end to end, read back by Pillow, whose composed canvases
// must be what each source shows: an RGBA frame with a half-transparent part, a palette
// frame and two grey-and-RGBA frames opened from files libpng wrote, optimized exactly and
// saved; and frames of every kind of PNG transparency opened and saved as they are.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../apng/PngChunks.h"
#include "../pngimage/LibpngOracle.h"
#include "../pngimage/PngTestSupport.h"
#include "PngFramesRgba.h"
#include "TestImages.h"
#include "WindowDriver.h"

namespace {

constexpr int kW = 24;
constexpr int kH = 16;

struct Rgb {
  std::uint8_t r, g, b;
};
const std::vector<Rgb> kPalette = {{200, 30, 30}, {30, 200, 30},  {30, 30, 200},
                                   {128, 128, 128}, {10, 10, 250}, {77, 77, 77}};

// Left half: stripes of the first four palette colours, the same in the RGBA and the
// palette frame.
int Stripe(int x, int y) { return (x / 3 + y / 4) % 4; }
bool InPatch(int x, int y) { return x >= 4 && x < 10 && y >= 4 && y < 10; }

// What each source shows, as Pillow gives a canvas: R, G, B, A per pixel, the colours
// straight, not multiplied by their alpha.
Rgb Source(int frame, int x, int y, std::uint8_t* alpha) {
  *alpha = 255;
  switch (frame) {
    case 0:
      if (x < 12) return kPalette[Stripe(x, y)];
      *alpha = 128;
      return {250, 120, 10};
    case 1:
      if (x < 12) return kPalette[Stripe(x, y)];
      return kPalette[y < 8 ? 4 : 5];
    default: {
      if (frame == 3 && InPatch(x, y)) return {0, 255, 255};
      const std::uint8_t v = x < 12 ? (Stripe(x, y) == 3 ? 128 : 60) : 77;
      return {v, v, v};
    }
  }
}

std::vector<std::uint8_t> Shown(int frame) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t a;
      const Rgb c = Source(frame, x, y, &a);
      out.insert(out.end(), {c.r, c.g, c.b, a});
    }
  }
  return out;
}

// The source file: RGBA, palette, grey, and RGBA again.
std::vector<std::uint8_t> SourceFile(int frame) {
  std::vector<std::uint8_t> rows, palette;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t a;
      const Rgb c = Source(frame, x, y, &a);
      switch (frame) {
        case 1: rows.push_back(static_cast<std::uint8_t>(x < 12 ? Stripe(x, y) : y < 8 ? 4 : 5)); break;
        case 2: rows.push_back(c.r); break;
        default: rows.insert(rows.end(), {c.r, c.g, c.b, a}); break;
      }
    }
  }
  for (const Rgb& c : kPalette) palette.insert(palette.end(), {c.r, c.g, c.b});
  const int colourType = frame == 1 ? 3 : frame == 2 ? 0 : 6;
  return LibpngEncode(kW, kH, colourType, 8, 0, rows, frame == 1 ? palette : std::vector<std::uint8_t>{});
}

TEST(PngFramesWindow, OpenedOptimizedAndSavedFramesComposeToWhatTheSourcesShow) {
  WindowDriver d;
  testimages::Folder folder;
  std::vector<std::string> files;
  for (int k = 0; k < 4; ++k) {
    files.push_back(folder.Path("frame" + std::to_string(k) + ".png"));
    const auto bytes = SourceFile(k);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(files.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(d.Open(files), std::nullopt);
  ASSERT_EQ(d.RowCount(), 4);
  EXPECT_EQ(d.Row(2)[6], "24");
  EXPECT_EQ(d.Row(2)[7], "16");

  d.SetChecked(d.W.CBLossy, false);
  ASSERT_FALSE(d.ClickForError(d.W.BOptimize));
  for (int k = 1; k < 4; ++k) {
    EXPECT_TRUE(d.Frame(k).Optimized) << k;
    EXPECT_EQ(d.Frame(k).Blend, BlendOver) << k;
  }
  // The last frame differs from the one before in its cyan patch only.
  const auto last = d.Row(3);
  EXPECT_EQ(std::vector<std::string>(last.begin() + 4, last.end()),
            (std::vector<std::string>{"4", "4", "6", "6"}));

  const std::string out = folder.Path("anim.png");
  ASSERT_EQ(d.Save(out), std::nullopt);
  const auto pillow = pngcheck::ReadWithPillow(out);
  ASSERT_TRUE(pillow.ok);
  ASSERT_EQ(pillow.frames, 4);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(pillow.canvases[k] == Shown(k)) << "frame " << k;
}

// Frames of each kind of transparency a PNG can have, kW x kH, without gamma.
std::vector<Bytes> TransparentSources() {
  // `row(y)` gives the packed samples of row y.
  const auto image = [](int depth, int colour, const std::vector<Bytes>& extra,
                        const std::function<Bytes(int)>& row) {
    Bytes raw;
    for (int y = 0; y < kH; ++y) {
      raw.push_back(0);
      Append(raw, row(y));
    }
    Bytes png = Png({Chunk("IHDR", IhdrBody(kW, kH, static_cast<std::uint8_t>(depth),
                                            static_cast<std::uint8_t>(colour)))});
    for (const Bytes& c : extra) Append(png, c);
    Append(png, Chunk("IDAT", Zlib(raw)));
    Append(png, Chunk("IEND", {}));
    return png;
  };
  const auto pixels = [](const std::function<Bytes(int, int)>& pixel) {
    return [pixel](int y) {
      Bytes r;
      for (int x = 0; x < kW; ++x) Append(r, pixel(x, y));
      return r;
    };
  };
  const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
  const Bytes palette = {255, 200, 0, 0, 0, 255, 10, 20, 30, 250, 250, 250};
  return {
      // RGBA: a clear backdrop, a half-transparent band, opaque stripes.
      image(8, 6, {}, pixels([&](int x, int y) -> Bytes {
              if (y < 4) return {u8(x * 10), 50, 60, 0};
              if (y < 10) return {0, 128, 255, u8(40 + x * 8)};
              return {u8(x * 10), u8(y * 15), 90, 255};
            })),
      // Palette with graded tRNS; 4-bit palette with one clear entry, in a chequer.
      image(8, 3, {Chunk("PLTE", palette), Chunk("tRNS", {128, 0, 255, 60})},
            pixels([&](int x, int y) -> Bytes { return {u8((x / 3 + y) % 4)}; })),
      image(4, 3, {Chunk("PLTE", palette), Chunk("tRNS", {255, 0})},
            [&](int y) { return Bytes(kW / 2, y % 2 == 0 ? 0x12 : 0x31); }),
      // Grey and RGB with a key, 16-bit grey with alpha.
      image(8, 0, {Chunk("tRNS", {0, 77})},
            pixels([&](int x, int y) -> Bytes { return {u8((x + y) % 3 == 0 ? 77 : x * 10)}; })),
      image(8, 2, {Chunk("tRNS", {0, 1, 0, 2, 0, 3})}, pixels([&](int x, int y) -> Bytes {
              return x % 5 == y % 5 ? Bytes{1, 2, 3} : Bytes{u8(x * 10), u8(y * 10), 3};
            })),
      image(16, 4, {}, pixels([&](int x, int y) -> Bytes {
              return {u8(x * 10), 0x80, u8(y * 16), 0x40};
            })),
  };
}

TEST(PngFramesWindow, FramesSavedAsTheyAreKeepTheTransparencyOfTheirFiles) {
  WindowDriver d;
  testimages::Folder folder;
  const std::vector<Bytes> sources = TransparentSources();
  std::vector<std::string> files;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    files.push_back(folder.Path("t" + std::to_string(k) + ".png"));
    std::ofstream(files.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(sources[k].data()),
               static_cast<std::streamsize>(sources[k].size()));
  }
  ASSERT_EQ(d.Open(files), std::nullopt);
  ASSERT_EQ(d.RowCount(), static_cast<int>(files.size()));
  const std::string out = folder.Path("anim.png");
  ASSERT_EQ(d.Save(out), std::nullopt);
  const auto pillow = pngcheck::ReadWithPillow(out);
  ASSERT_TRUE(pillow.ok);
  ASSERT_EQ(pillow.frames, static_cast<int>(files.size()));
  for (std::size_t k = 0; k < sources.size(); ++k) {
    RgbaImage ref;
    ASSERT_TRUE(LibpngDecodeRgba(sources[k], ref)) << k << ": " << ref.error;
    // A clear pixel's colour means nothing; the animation holds it as 0.
    for (std::size_t i = 0; i < ref.rgba.size(); i += 4) {
      if (ref.rgba[i + 3] == 0) std::fill_n(ref.rgba.begin() + static_cast<std::ptrdiff_t>(i), 4, 0);
    }
    int clear = 0, partial = 0;
    for (std::size_t i = 3; i < ref.rgba.size(); i += 4) {
      clear += ref.rgba[i] == 0;
      partial += ref.rgba[i] != 0 && ref.rgba[i] != 255;
    }
    EXPECT_GT(clear + partial, 0) << "frame " << k << " shows no transparency";
    EXPECT_TRUE(pillow.canvases[k] == ref.rgba) << "frame " << k;
  }
}

}  // namespace
