// Optimize as a person uses it: frames opened, boxes typed, rows clicked, a region dragged,
// and the saved animation read back by Pillow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../apng/PngChunks.h"
#include "TestImages.h"
#include "WindowDriver.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

std::uint32_t Grey(std::uint32_t level) { return level * 0x010101u; }

// Blend, then X, Y, W and H, as the row shows them.
Texts Placement(const WindowDriver& d, int row) {
  const Texts r = d.Row(row);
  return {r[3], r[4], r[5], r[6], r[7]};
}

const Texts kCleared = {"Over", "0", "0", "1", "1"};

TEST(OptimizerWindow, FewerThanTwoRowsChangeNothing) {
  WindowDriver d;
  testimages::Folder f;
  d.Click(d.W.BOptimize);
  EXPECT_EQ(d.RowCount(), 0);
  EXPECT_FALSE(d.Open({f.Bmp("a.bmp", 4, 3)}));
  const Rows before = d.Rows();
  EXPECT_FALSE(d.ClickForError(d.W.BOptimize));
  EXPECT_EQ(d.Rows(), before);
  EXPECT_FALSE(d.Frame(0).Optimized);
  EXPECT_EQ(d.W.ProgressBar1->Position(), 1);
  EXPECT_EQ(d.W.ProgressBar1->Max(), 1);
}

TEST(OptimizerWindow, RowsShowTheDifferenceFrames) {
  WindowDriver d;
  testimages::Folder f;
  const auto changed = [](int x, int y) -> std::uint32_t {
    if (x == 2 && y == 1) return 0xFFFFFF;
    if (x == 5 && y == 3) return 0x00FF00;
    return 0;
  };
  const auto a = f.Bmp("a.bmp", 8, 6, 0x000000);
  const auto b = f.Bmp("b.bmp", 8, 6, changed);
  const auto c = f.Bmp("c.bmp", 8, 6, changed);
  ASSERT_FALSE(d.Open({a, b, c}));
  // The window's first settings: lossy within 10, limited to a region not drawn yet.
  EXPECT_FALSE(d.ClickForError(d.W.BOptimize));
  EXPECT_EQ(d.Rows(), (Rows{{"a.bmp", "100", "None", "Source", "0", "0", "8", "6"},
                            {"b.bmp", "100", "None", "Over", "2", "1", "4", "3"},
                            {"c.bmp", "100", "None", "Over", "0", "0", "1", "1"}}));
  EXPECT_TRUE(d.Frame(2).Optimized);
  EXPECT_EQ(d.Frame(1).DiffBitmap->Width(), 8);
  EXPECT_EQ(d.Frame(1).DiffBitmap->Pixel(5, 3), 0xFF00FF00u);
  EXPECT_EQ(d.W.ProgressBar1->Position(), 2);
  EXPECT_EQ(d.W.ProgressBar1->Max(), 2);
  EXPECT_EQ(d.W.LVImageList->UpdateCount(), 0);
}

TEST(OptimizerWindow, ToleranceBoxAndLossyBox) {
  // Grey levels 0, 20, 40, 40; each run starts again from the files.
  WindowDriver d;
  testimages::Folder f;
  std::vector<std::string> paths;
  for (std::uint32_t level : {0u, 20u, 40u, 40u}) {
    paths.push_back(f.Bmp("g" + std::to_string(paths.size()) + ".bmp", 4, 4, Grey(level)));
  }
  ASSERT_FALSE(d.Open(paths));
  const Texts kept = {"Over", "0", "0", "4", "4"};
  struct Case {
    bool lossy;
    std::string text;
    std::vector<Texts> rows;  // rows 1 to 3
  };
  const std::vector<Case> cases = {
      {true, "5 30", {kept, kCleared, kept}},   // 20 vs 0 by 5; 40 vs 20 by 30; 40 vs 20 by 5
      {true, "", {kept, kept, kCleared}},       // blank: 10 throughout
      {true, "  ", {kept, kept, kCleared}},
      {true, "25,,", {kCleared, kept, kept}},   // 25, then 0 and 0 match nothing
      {true, "word", {kept, kept, kept}},
      {true, "256", {kCleared, kCleared, kCleared}},
      {false, "256", {kept, kept, kCleared}},   // exact: the box is not read
      {true, "1", {kept, kept, kCleared}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.lossy ? "lossy [" : "exact [") + c.text + "]");
    d.SetChecked(d.W.CBLossy, c.lossy);
    d.Type(d.W.ELossy, c.text);
    EXPECT_FALSE(d.ClickForError(d.W.BOptimize));
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(Placement(d, row), c.rows[row - 1]) << row;
    EXPECT_EQ(d.W.ProgressBar1->Position(), 3);
  }
}

TEST(OptimizerWindow, SelectedImageOnly) {
  WindowDriver d;
  testimages::Folder f;
  std::vector<std::string> paths;
  for (std::uint32_t level : {0u, 64u, 64u, 64u, 0u}) {
    paths.push_back(f.Bmp("s" + std::to_string(paths.size()) + ".bmp", 3, 3, Grey(level)));
  }
  ASSERT_FALSE(d.Open(paths));
  const Rows before = d.Rows();
  d.SelectRows({1, 2, 3});
  d.SetChecked(d.W.CBSelectedImage, true);
  EXPECT_FALSE(d.ClickForError(d.W.BOptimize));
  EXPECT_EQ(d.Row(0), before[0]);
  EXPECT_EQ(d.Row(1), before[1]);
  EXPECT_EQ(Placement(d, 2), kCleared) << "compared with row 1, where the selection starts";
  EXPECT_EQ(Placement(d, 3), kCleared);
  EXPECT_EQ(d.Row(4), before[4]);
  EXPECT_EQ(d.W.ProgressBar1->Position(), 2);
  EXPECT_EQ(d.W.ProgressBar1->Max(), 4);
}

TEST(OptimizerWindow, RegionDrawnOnThePreview) {
  // 61 x 40 pictures fill the preview 305 wide: control pixel 51 is picture pixel 10,
  // and 101 is 20.
  WindowDriver d;
  testimages::Folder f;
  ASSERT_FALSE(d.Open({f.Bmp("red.bmp", 61, 40, 0xFF0000), f.Bmp("blue.bmp", 61, 40, 0x0000FF)}));
  d.ClickRow(1);
  d.Drag({51, 51}, {101, 101});
  ASSERT_EQ((std::vector<int>{d.W.RegionX, d.W.RegionY, d.W.RegionWidth, d.W.RegionHeight}),
            (std::vector<int>{10, 10, 10, 10}));
  EXPECT_FALSE(d.ClickForError(d.W.BOptimize));
  // Both ends of the region count as inside.
  EXPECT_EQ(Placement(d, 1), (Texts{"Over", "10", "10", "11", "11"}));

  d.SetChecked(d.W.CBSelectedRegion, false);
  EXPECT_FALSE(d.ClickForError(d.W.BOptimize));
  EXPECT_EQ(Placement(d, 1), (Texts{"Over", "0", "0", "61", "40"}));

  // Dragged up and to the left: no region for the optimizer.
  d.SetChecked(d.W.CBSelectedRegion, true);
  d.Drag({101, 101}, {51, 51});
  ASSERT_EQ(d.W.RegionWidth, -10);
  EXPECT_FALSE(d.ClickForError(d.W.BOptimize));
  EXPECT_EQ(Placement(d, 1), (Texts{"Over", "0", "0", "61", "40"}));
}

TEST(OptimizerWindow, MissingFileStopsTheRun) {
  WindowDriver d;
  testimages::Folder f;
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(f.Bmp("m" + std::to_string(i) + ".bmp", 2, 2));
  ASSERT_FALSE(d.Open(paths));
  const Rows before = d.Rows();
  std::filesystem::rename(paths[2], paths[2] + ".away");

  std::optional<driver::ErrorBox> box;
  EXPECT_EQ(d.ClickForError(d.W.BOptimize, &box),
            "Cannot open file \"" + paths[2] + "\". " + std::strerror(ENOENT) + ".");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Title, "Tollivex");
  // The pair done before the failure keeps its new state; the rest is untouched.
  EXPECT_EQ(Placement(d, 1), kCleared);
  EXPECT_EQ(d.Row(2), before[2]);
  EXPECT_EQ(d.Row(3), before[3]);
  EXPECT_FALSE(d.Frame(3).Optimized);
  EXPECT_EQ(d.W.ProgressBar1->Position(), 1);
  EXPECT_EQ(d.W.ProgressBar1->Max(), 3);
  EXPECT_EQ(d.W.LVImageList->UpdateCount(), 0);

  // The window goes on working once the file is back.
  std::filesystem::rename(paths[2] + ".away", paths[2]);
  EXPECT_FALSE(d.ClickForError(d.W.BOptimize));
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(Placement(d, row), kCleared) << row;
}

// ---- Saved, and composed again by Pillow ----

constexpr int kW = 16;
constexpr int kH = 12;

// Left of column 10 a gradient creeps brighter by 3 a frame under a little noise, the kind
// of picture where lossy errors would add up if frames were compared file to file; to the
// right it stays still; a square moves across both.
std::uint32_t Scene(int frame, int x, int y) {
  if (x >= frame * 2 && x < frame * 2 + 4 && y >= 3 && y < 7) return 0xD02040;
  if (x >= 10) return 0x305070 + static_cast<std::uint32_t>(x * 0x010203);
  std::uint32_t rgb = 0;
  for (int shift : {16, 8, 0}) {
    const unsigned hash =
        (static_cast<unsigned>(frame * 7919 + x * 131 + y * 31 + shift) * 2654435761u) >> 28;
    const int noise = static_cast<int>(hash % 7) - 3;
    const int v = std::clamp(40 + x * 5 + y * 3 + shift + frame * 3 + noise, 0, 255);
    rgb |= static_cast<std::uint32_t>(v) << shift;
  }
  return rgb;
}

struct SavedCase {
  bool lossy;
  std::string tolerances;
  std::vector<int> perPair;  // the tolerance of each pair, in turn; empty for exact
};

void PrintTo(const SavedCase& c, std::ostream* os) {
  *os << (c.lossy ? "lossy [" : "exact [") << c.tolerances << "]";
}

class OptimizerSaved : public ::testing::TestWithParam<SavedCase> {};

TEST_P(OptimizerSaved, ComposedFramesStayCloseToTheirSources) {
  const SavedCase& c = GetParam();
  constexpr int kFrames = 6;
  WindowDriver d;
  testimages::Folder f;
  std::vector<std::string> paths;
  for (int k = 0; k < kFrames; ++k) {
    paths.push_back(f.Bmp("f" + std::to_string(k) + ".bmp", kW, kH,
                          [k](int x, int y) { return Scene(k, x, y); }));
  }
  ASSERT_FALSE(d.Open(paths));
  d.SetChecked(d.W.CBLossy, c.lossy);
  d.Type(d.W.ELossy, c.tolerances);
  ASSERT_FALSE(d.ClickForError(d.W.BOptimize));
  int cropped = 0;
  for (int k = 1; k < kFrames; ++k) cropped += d.Frame(k).W * d.Frame(k).H < kW * kH;
  EXPECT_GT(cropped, 0) << "the scene should leave some frames smaller than the canvas";

  const std::string out = f.Path("out.png");
  ASSERT_FALSE(d.Save(out));
  const auto shown = pngcheck::ReadWithPillow(out);
  ASSERT_TRUE(shown.ok);
  ASSERT_EQ(shown.frames, kFrames);
  for (int k = 0; k < kFrames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    ASSERT_EQ(shown.canvases[k].size(), static_cast<std::size_t>(kW * kH * 4));
    // The first frame is written as it is; each later one within its pair's tolerance.
    const int limit = (k == 0 || !c.lossy) ? 1 : c.perPair[(k - 1) % c.perPair.size()];
    int worst = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t* px = &shown.canvases[k][(y * kW + x) * 4];
        const std::uint32_t src = Scene(k, x, y);
        for (int ch = 0; ch < 3; ++ch) {
          const int want = static_cast<int>((src >> (16 - 8 * ch)) & 0xFF);
          worst = std::max(worst, std::abs(px[ch] - want));
        }
        ASSERT_EQ(px[3], 255) << x << "," << y;
      }
    }
    EXPECT_LT(worst, limit);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OptimizerSaved,
                         ::testing::Values(SavedCase{false, "10", {}},
                                           SavedCase{true, "10", {10}},
                                           SavedCase{true, "12,4", {12, 4}}));

}  // namespace
