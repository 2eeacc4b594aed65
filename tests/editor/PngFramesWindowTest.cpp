// PNG frames through the window, end to end: an RGBA frame with a half-transparent part, a
// palette frame and two grey-and-RGBA frames opened from files libpng wrote, optimized
// exactly, saved, and read back by Pillow, whose composed canvases must be what each
// source shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../apng/PngChunks.h"
#include "../pngimage/LibpngOracle.h"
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

// What each source shows, as Pillow gives a canvas: R, G, B, A per pixel. The RGBA frame's
// half-transparent orange is shown with its colour multiplied by its alpha.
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
      for (int v : {c.r, c.g, c.b}) out.push_back(static_cast<std::uint8_t>((v * a + 255) >> 8));
      out.push_back(a);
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

}  // namespace
