// The optimizer's stages and its pairing walk, over pictures held in memory.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/Optimizer.h"

namespace {

struct Point {
  int x;
  int y;
};

// Fills by writing each pixel, so a width or height of 0 gives a picture with no pixels to write,
// as the first box cases need. The caller owns the result.
std::unique_ptr<TBitmap32> Picture(int w, int h, TColor32 fill) {
  auto bitmap = std::make_unique<TBitmap32>();
  bitmap->SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) bitmap->Pixel(x, y) = fill;
  }
  return bitmap;
}

// Gives the box as x, y, width, height. The -7 seeds occur in none of the expected boxes, so an
// output that GetBoundingBox left unwritten would show up as a mismatch instead of passing by
// luck.
std::array<std::int32_t, 4> Box(const TBitmap32& bitmap) {
  std::array<std::int32_t, 4> r{-7, -7, -7, -7};
  GetBoundingBox(bitmap, r[0], r[1], r[2], r[3]);
  return r;
}

using Rect = std::array<std::int32_t, 4>;

// ---- The tolerance box ----

TEST(OptimizerTolerances, ItemsBecomeIntegersAndBlankTextGivesTen) {
  // Commas and spaces both separate items, but an item left empty beside a comma still counts, as
  // 0: "5,,7" gives 5, 0, 7 and "5," gives 5, 0. Both "$1F" and "x10" are read as hexadecimal, 31
  // and 16, and quotes around a number are dropped. Text that is no number, or a number past 32
  // bits, becomes 0, which in lossy mode matches nothing.
  const std::vector<std::pair<std::string, std::vector<std::int32_t>>> cases = {
      {"", {10}},          {" \t", {10}},  {"10", {10}},      {"10,20", {10, 20}},
      {"5,,7", {5, 0, 7}}, {"5 7", {5, 7}}, {"word", {0}},    {"5,", {5, 0}},
      {"$1F,x10", {31, 16}}, {"-3", {-3}},  {"\"-3\"", {-3}}, {"3x", {0}},
      {"99999999999", {0}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ReadTolerances(text), expected) << "text: [" << text << "]";
  }
}

// ---- Matching one pixel ----

struct MatchCase {
  bool lossy;
  std::int32_t tolerance;
  TColor32 backdrop;
  TColor32 next;
  bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// MatchCase. The tolerance is written before std::hex and therefore appears in decimal.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << (c.lossy ? "lossy " : "exact ") << c.tolerance << std::hex << " backdrop 0x"
      << c.backdrop << " next 0x" << c.next;
}

class OptimizerMatch : public ::testing::TestWithParam<MatchCase> {};

// Both pictures are uniform, so each of the 14 pixels must give the same answer, whichever way it
// is compared. A result that changes along x points at the seam between the block and the single
// pixels.
TEST_P(OptimizerMatch, ClearsMatchingPixelsAndShowsTheBackdropThere) {
  const MatchCase& c = GetParam();
  OptimizeSettings settings;
  settings.Lossy = c.lossy;
  // Seven pixels a row: four go through the comparison in one block, three one by one.
  auto backdrop = Picture(7, 2, c.backdrop);
  auto next = Picture(7, 2, c.next);
  TBitmap32 diff;
  TBitmap32 shown;
  // The tolerance is an argument of its own because it belongs to one pair of frames, while the
  // settings hold the list for the whole walk.
  ClearMatching(*backdrop, *next, settings, c.tolerance, diff, shown);
  ASSERT_EQ(diff.Width(), 7);
  ASSERT_EQ(shown.Height(), 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(diff.Pixel(x, y), c.matches ? 0u : c.next) << x << "," << y;
      // A matching pixel keeps the whole backdrop word, alpha included: backdrop 0x00102030 under
      // next 0xFF102030 stays 0x00102030 on show.
      EXPECT_EQ(shown.Pixel(x, y), c.matches ? c.backdrop : c.next) << x << "," << y;
    }
  }
}

// With tolerance 10, red 0x10 against 0x19 is 9 apart and matches, while 0x10 against 0x1A is 10
// apart and does not. INT32_MIN is listed because it has no positive counterpart in 32 bits, so
// arithmetic that negates the tolerance would go wrong there.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptimizerMatch,
    ::testing::Values(
        // Exact: red, green and blue equal; alpha never looked at, whichever mode.
        MatchCase{false, 0, 0xFF102030, 0xFF102030, true},
        MatchCase{false, 0, 0x00102030, 0xFF102030, true},
        MatchCase{false, 0, 0xFF102030, 0xFF102031, false},
        MatchCase{false, 0, 0xFF102030, 0xFF112030, false},
        MatchCase{false, 0, 0xFF102030, 0xFF102130, false},
        MatchCase{true, 10, 0x80102030, 0x01102030, true},
        // Lossy: every channel strictly closer than the tolerance, in either direction.
        MatchCase{true, 10, 0xFF102030, 0xFF192939, true},
        MatchCase{true, 10, 0xFF102030, 0xFF07172B, true},
        MatchCase{true, 10, 0xFF102030, 0xFF1A2030, false},
        MatchCase{true, 10, 0xFF102030, 0xFF102A30, false},
        MatchCase{true, 10, 0xFF102030, 0xFF102026, false},
        // Tolerance 1 is exact.
        MatchCase{true, 1, 0xFF102030, 0x00102030, true},
        MatchCase{true, 1, 0xFF102030, 0xFF102031, false},
        // 0 and below match nothing, not even an identical pixel.
        MatchCase{true, 0, 0xFF102030, 0xFF102030, false},
        MatchCase{true, -5, 0xFF102030, 0xFF102030, false},
        MatchCase{true, INT32_MIN, 0xFF000000, 0xFF000000, false},
        // 256 and above match everything; 255 just misses the full swing.
        MatchCase{true, 256, 0xFF000000, 0xFFFFFFFF, true},
        MatchCase{true, INT32_MAX, 0xFFFFFFFF, 0x00000000, true},
        MatchCase{true, 255, 0xFF000000, 0xFFFFFFFF, false},
        MatchCase{true, 255, 0xFF000000, 0xFFFEFEFE, true}));

// ---- The region ----

struct RegionCase {
  bool limit;
  std::int32_t x, y, width, height;
  Rect box;  // of the difference when every pixel differs from the backdrop
};

void PrintTo(const RegionCase& c, std::ostream* os) {
  *os << (c.limit ? "region " : "off ") << c.x << "," << c.y << " " << c.width << "x"
      << c.height;
}

class OptimizerRegion : public ::testing::TestWithParam<RegionCase> {};

// Blue against red differs at every pixel, so whatever is cleared was cleared by the region alone.
// That makes the box of the difference a direct reading of the region after it has been cut to the
// picture.
TEST_P(OptimizerRegion, OutsideTheRegionEverythingMatches) {
  const RegionCase& c = GetParam();
  OptimizeSettings settings;
  settings.Lossy = false;
  settings.SelectedRegionOnly = c.limit;
  settings.RegionX = c.x;
  settings.RegionY = c.y;
  settings.RegionWidth = c.width;
  settings.RegionHeight = c.height;
  auto backdrop = Picture(40, 30, 0xFF0000FF);
  auto next = Picture(40, 30, 0xFFFF0000);
  TBitmap32 diff;
  TBitmap32 shown;
  // The 0 plays no part, since exact matching does not use the tolerance. In lossy mode the same 0
  // would match nothing.
  ClearMatching(*backdrop, *next, settings, 0, diff, shown);
  EXPECT_EQ(Box(diff), c.box);
  // Inside the box the frame's pixels stay; everywhere else lies the backdrop.
  const Rect& b = c.box;
  // The box {0, 0, 1, 1} has two meanings: only the pixel at the origin is left, or nothing is
  // left at all. Reading that pixel tells them apart; without this the cases wholly off the
  // picture would expect a red pixel at (0, 0).
  const bool cleared = b == Rect{0, 0, 1, 1} && diff.Pixel(0, 0) == 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside =
          !cleared && x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3];
      // ASSERT ends the test at the first wrong pixel, where EXPECT could report up to 1200 of
      // them.
      ASSERT_EQ(diff.Pixel(x, y), inside ? 0xFFFF0000u : 0u) << x << "," << y;
      ASSERT_EQ(shown.Pixel(x, y), inside ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
    }
  }
}

// The far end is start plus extent and is itself included, and the cut to the picture comes after.
// From -5 with width 10 the region ends at column 5, leaving columns 0 to 5, six wide. From 35
// with width 100 it leaves columns 35 to 39, five wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptimizerRegion,
    ::testing::Values(
        // Both ends included: columns and rows 10 to 20.
        RegionCase{true, 10, 10, 10, 10, {10, 10, 11, 11}},
        RegionCase{true, 0, 0, 1, 1, {0, 0, 2, 2}},
        // A region not drawn to the right and down limits nothing.
        RegionCase{true, 20, 20, -10, -10, {0, 0, 40, 30}},
        RegionCase{true, 10, 10, 0, 10, {0, 0, 40, 30}},
        RegionCase{true, 10, 10, 10, 0, {0, 0, 40, 30}},
        RegionCase{true, 10, 10, 10, -1, {0, 0, 40, 30}},
        // Without the check box the region is ignored.
        RegionCase{false, 10, 10, 10, 10, {0, 0, 40, 30}},
        // Regions reaching past the picture are cut to it.
        RegionCase{true, -5, -5, 10, 10, {0, 0, 6, 6}},
        RegionCase{true, 35, 25, 100, 100, {35, 25, 5, 5}},
        RegionCase{true, 39, 29, 1, 1, {39, 29, 1, 1}},
        // A region wholly outside the picture clears all of it.
        RegionCase{true, 100, 0, 10, 10, {0, 0, 1, 1}},
        RegionCase{true, -30, 5, 10, 10, {0, 0, 1, 1}},
        // An extent so large that the far end passes the 32-bit range.
        RegionCase{true, 2, 3, INT32_MAX, INT32_MAX, {2, 3, 38, 27}}));

// Relies on the default settings being lossy and limited to the region, as neither is set here.
// The region covers columns 1 and 2. Blue 0xA0 against 0x80 is 32 apart and stays; column 3 is 128
// apart in each colour, yet is cleared for lying outside.
TEST(OptimizerRegion, LossyInsideTheRegion) {
  OptimizeSettings settings;
  settings.RegionX = 1;
  settings.RegionY = 0;
  settings.RegionWidth = 1;
  settings.RegionHeight = 5;
  auto backdrop = Picture(4, 1, 0xFF808080);
  auto next = Picture(4, 1, 0xFF808080);
  next->Pixel(1, 0) = 0xFF858080;  // inside, within 10
  next->Pixel(2, 0) = 0xFF8080A0;  // inside, too far
  next->Pixel(3, 0) = 0xFF000000;  // outside
  TBitmap32 diff;
  TBitmap32 shown;
  ClearMatching(*backdrop, *next, settings, 10, diff, shown);
  EXPECT_EQ(diff.Pixel(1, 0), 0u);
  EXPECT_EQ(diff.Pixel(2, 0), 0xFF8080A0u);
  EXPECT_EQ(diff.Pixel(3, 0), 0u);
  EXPECT_EQ(Box(diff), (Rect{2, 0, 1, 1}));
}

// ---- The bounding box ----

struct BoxCase {
  const char* name;
  int w, h;
  // Pixels written over an all-zero picture, each with its full 32-bit value.
  std::vector<std::pair<Point, TColor32>> filled;
  Rect box;
};

// Any bit counts, so alpha without colour and colour without alpha both widen the box. For the two
// corners (1, 4) and (3, 0), columns 1 to 3 and rows 0 to 4 give {1, 0, 3, 5}: each side comes
// from a different pixel. A picture with nothing in it gives 1 by 1 at the origin, never a zero
// size.
TEST(OptimizerBoundingBox, CoversEveryWordThatIsNotZero) {
  const std::vector<BoxCase> cases = {
      {"empty picture", 0, 0, {}, {0, 0, 1, 1}},
      {"no rows", 5, 0, {}, {0, 0, 1, 1}},
      {"no columns", 0, 5, {}, {0, 0, 1, 1}},
      {"all zero", 4, 3, {}, {0, 0, 1, 1}},
      {"one pixel", 5, 4, {{{2, 1}, 0xFF000000}}, {2, 1, 1, 1}},
      {"transparent with colour", 5, 4, {{{4, 3}, 0x00000001}}, {4, 3, 1, 1}},
      {"alpha only", 5, 4, {{{0, 0}, 0x01000000}}, {0, 0, 1, 1}},
      {"two corners", 6, 5, {{{1, 4}, 1}, {{3, 0}, 1}}, {1, 0, 3, 5}},
      {"empty rows between", 6, 7, {{{2, 1}, 1}, {{5, 5}, 1}}, {2, 1, 4, 5}},
      {"widest in a middle row", 9, 5, {{{4, 1}, 1}, {{0, 2}, 1}, {{8, 2}, 1}, {{4, 3}, 1}},
       {0, 1, 9, 3}},
      {"last pixel", 7, 3, {{{6, 2}, 0xFFFFFFFF}}, {6, 2, 1, 1}},
      {"one column", 1, 6, {{{0, 2}, 5}, {{0, 3}, 5}}, {0, 2, 1, 2}},
  };
  for (const BoxCase& c : cases) {
    auto bitmap = Picture(c.w, c.h, 0);
    for (const auto& [p, value] : c.filled) bitmap->Pixel(p.x, p.y) = value;
    EXPECT_EQ(Box(*bitmap), c.box) << c.name;
  }
  auto full = Picture(13, 11, 0x00FFFFFF);
  EXPECT_EQ(Box(*full), (Rect{0, 0, 13, 11}));
}

TEST(OptimizerBoundingBox, EveryColumnOfAWidePicture) {
  // Rows are read a block of words at a time: filled words at every column, block edges
  // included, with a first row that already fixes part of the span.
  constexpr int kWidth = 70;
  for (int a = 0; a < kWidth; ++a) {
    // Pairs each column with itself, with its mirror image and with one 17 further on, wrapping
    // round. For a = 60 these are 60, 9 and 7, so the second filled row falls on the first one's
    // column or to either side of it, and the last pair expects left 7 and width 54.
    for (int b : {a, kWidth - 1 - a, (a + 17) % kWidth}) {
      auto bitmap = Picture(kWidth, 4, 0);
      // Each of the two values sets a single bit, in different bytes of the word, so a test that
      // looked at only part of a word would miss one of them.
      bitmap->Pixel(a, 1) = 0x00000100;
      bitmap->Pixel(b, 2) = 0x01000000;
      const int left = std::min(a, b);
      const int right = std::max(a, b);
      ASSERT_EQ(Box(*bitmap), (Rect{left, 1, right - left + 1, 2})) << a << " and " << b;
    }
  }
}

TEST(OptimizerBoundingBox, SourcePixelThatIsZeroCountsAsEmpty) {
  // The frame's pixel at (0, 0) differs from the backdrop, but is transparent black in the
  // file: it stays 0 and the box leaves it out.
  OptimizeSettings settings;
  settings.Lossy = false;
  auto backdrop = Picture(5, 5, 0xFF0000FF);
  auto next = Picture(5, 5, 0xFF0000FF);
  next->Pixel(0, 0) = 0;
  next->Pixel(3, 2) = 0xFF00FF00;
  TBitmap32 diff;
  TBitmap32 shown;
  ClearMatching(*backdrop, *next, settings, 0, diff, shown);
  EXPECT_EQ(Box(diff), (Rect{3, 2, 1, 1}));
}

// ---- The pairing walk ----

// Frames whose "files" are pictures held here; every load is logged.
class OptimizerWalk : public ::testing::Test {
 protected:
  // The name comes from the current number of frames, so frames_, files_ and selected_ must grow
  // and be cleared together; otherwise a name could repeat or a selection slip to another row. The
  // size is read through files_ because the picture has been moved from by then.
  void AddFrame(std::unique_ptr<TBitmap32> picture) {
    const std::string name = "frame" + std::to_string(frames_.size()) + ".bmp";
    files_[name] = std::move(picture);
    auto frame = std::make_unique<FrameInfo>();
    frame->Filename = name;
    frame->Delay = 100;
    frame->W = files_[name]->Width();
    frame->H = files_[name]->Height();
    frames_.push_back(std::move(frame));
    selected_.push_back(false);
  }
  void AddUniform(int w, int h, TColor32 value) { AddFrame(Picture(w, h, value)); }

  // Runs the walk over all frames with the current settings. It can be called again on the same
  // frames, but loads_ and events_ are not emptied, so they add up over runs.
  void Run() {
    std::vector<OptimizeRow> rows;
    for (std::size_t i = 0; i < frames_.size(); ++i) rows.push_back({frames_[i].get(), selected_[i]});
    OptimizeHooks hooks;
    hooks.Load = [this](TBitmap32& target, const std::string& name) {
      // Logged before the failure check, so a load that throws is in the list too.
      loads_.push_back(name);
      if (name == failing_) throw std::runtime_error("cannot read " + name);
      // at() throws for a name that no frame added, where operator[] would insert a null picture
      // and then dereference it.
      target.Assign(*files_.at(name));
    };
    hooks.Started = [this] { events_.push_back("started"); };
    hooks.FrameChanged = [this](std::size_t row) { events_.push_back("row " + std::to_string(row)); };
    hooks.PairDone = [this] { events_.push_back("step"); };
    OptimizeFrames(rows, settings_, hooks);
  }

  FrameInfo& Frame(std::size_t i) { return *frames_[i]; }
  const TBitmap32& File(std::size_t i) { return *files_.at(frames_[i]->Filename); }
  std::string Name(std::size_t i) { return frames_[i]->Filename; }
  // Also true for a picture without pixels, so it cannot show on its own that a difference was
  // made. Tests pair it with a check of the size or of Optimized where that matters.
  bool IsAllZero(const TBitmap32& b) {
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        if (b.Pixel(x, y) != 0) return false;
    return true;
  }
  // Compares whole words, alpha included. The sizes come first so that the loops never read
  // outside b.
  bool SamePixels(const TBitmap32& a, const TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
  }
  // Compares with the state AddFrame leaves behind, so it suits only frames that no test has moved
  // and no earlier run has optimized.
  void ExpectUntouched(std::size_t i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_FALSE(Frame(i).Optimized);
    EXPECT_EQ(Frame(i).Blend, BlendSource);
    EXPECT_TRUE(Frame(i).DiffBitmap->Empty());
    EXPECT_EQ(Frame(i).X, 0);
    EXPECT_EQ(Frame(i).W, File(i).Width());
  }
  std::size_t Steps() const { return std::count(events_.begin(), events_.end(), "step"); }

  OptimizeSettings settings_;
  std::vector<std::unique_ptr<FrameInfo>> frames_;
  // Runs parallel to frames_: entry i is the selection of row i, read only when SelectedImageOnly
  // is set.
  std::vector<bool> selected_;
  std::map<std::string, std::unique_ptr<TBitmap32>> files_;
  std::vector<std::string> loads_;
  std::vector<std::string> events_;
  // Name of the file whose load throws.
  std::string failing_;
};

// Run is called with no row and then with one. Even the Started hook must stay silent, and no file
// may be read.
TEST_F(OptimizerWalk, FewerThanTwoRowsDoNothing) {
  Run();
  AddUniform(4, 4, 0xFF112233);
  Run();
  EXPECT_TRUE(loads_.empty());
  EXPECT_TRUE(events_.empty());
  ExpectUntouched(0);
}

TEST_F(OptimizerWalk, IdenticalPictureBecomesAnEmptyDifference) {
  AddUniform(6, 4, 0xFF112233);
  AddUniform(6, 4, 0xFF112233);
  // A frame moved and set up before: its rectangle is replaced, the rest stays.
  Frame(1).X = 50;
  Frame(1).Y = -7;
  Frame(1).Dispose = DisposePrevious;
  Frame(1).Delay = 40;
  settings_.Lossy = false;
  Run();
  ExpectUntouched(0);
  const FrameInfo& f = Frame(1);
  EXPECT_TRUE(f.Optimized);
  EXPECT_EQ(f.Blend, BlendOver);
  EXPECT_EQ(f.DiffBitmap->Width(), 6);
  EXPECT_EQ(f.DiffBitmap->Height(), 4);
  EXPECT_TRUE(IsAllZero(*f.DiffBitmap));
  EXPECT_EQ((Rect{f.X, f.Y, f.W, f.H}), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(f.Dispose, DisposePrevious);
  EXPECT_EQ(f.Delay, 40);
  EXPECT_EQ(f.Filename, Name(1));
  // The order for one pair: Started once for the whole run, then the changed row, then the step.
  EXPECT_EQ(events_, (std::vector<std::string>{"started", "row 1", "step"}));
}

TEST_F(OptimizerWalk, DifferenceKeepsTheFullPictureAndTheBoxTellsWhatIsLeft) {
  AddUniform(8, 6, 0xFF000000);
  auto changed = Picture(8, 6, 0xFF000000);
  changed->Pixel(2, 1) = 0x80FFFFFF;
  changed->Pixel(5, 3) = 0xFF00FF00;
  AddFrame(std::move(changed));
  Run();
  const FrameInfo& f = Frame(1);
  // Columns 2 to 5 and rows 1 to 3 hold the two changed pixels, hence 4 by 3.
  EXPECT_EQ((Rect{f.X, f.Y, f.W, f.H}), (Rect{2, 1, 4, 3}));
  ASSERT_EQ(f.DiffBitmap->Width(), 8);
  EXPECT_EQ(f.DiffBitmap->Pixel(2, 1), 0x80FFFFFFu);
  EXPECT_EQ(f.DiffBitmap->Pixel(5, 3), 0xFF00FF00u);
  EXPECT_EQ(f.DiffBitmap->Pixel(3, 2), 0u);
}

TEST_F(OptimizerWalk, TolerancesInTurnAgainstWhatIsShown) {
  // Grey levels 0, 15, 30, 30, 45 with tolerances 10, 20, 10, 20. Each frame is compared
  // with what a viewer shows, not with the file before it: frame 3 equals frame 2's file,
  // yet is kept, because frame 2 matched and left level 15 on show.
  for (TColor32 level : {0u, 15u, 30u, 30u, 45u}) AddUniform(3, 2, 0xFF000000 | level * 0x010101);
  // Worked through: 15 against 0 is not within 10, so frame 1 is kept. 30 against 15 is within 20,
  // so frame 2 is cleared and 15 stays on show. 30 against 15 is not within 10, so frame 3 is
  // kept. 45 against 30 is within 20, so frame 4 is cleared.
  settings_.Tolerances = {10, 20};
  Run();
  EXPECT_TRUE(SamePixels(*Frame(1).DiffBitmap, File(1)));
  EXPECT_TRUE(IsAllZero(*Frame(2).DiffBitmap));
  EXPECT_TRUE(SamePixels(*Frame(3).DiffBitmap, File(3)));
  EXPECT_TRUE(IsAllZero(*Frame(4).DiffBitmap));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(Frame(i).Optimized) << i;
  EXPECT_EQ(Steps(), 4u);
}

TEST_F(OptimizerWalk, LossyErrorsDoNotAddUp) {
  // Creeping up by 4 a frame with tolerance 10: each frame that would drift too far from
  // what is on show is kept, so the picture shown never lags by 10 or more.
  for (TColor32 level = 0; level <= 40; level += 4) AddUniform(2, 2, 0xFF000000 | level << 8);
  Run();
  std::vector<bool> kept;
  for (std::size_t i = 1; i < frames_.size(); ++i) kept.push_back(!IsAllZero(*Frame(i).DiffBitmap));
  // Levels 4 and 8 are within 10 of 0, but 12 is not and becomes the new level on show. The same
  // happens at 24 and 36, so every third frame is kept.
  EXPECT_EQ(kept, (std::vector<bool>{false, false, true, false, false, true, false, false, true, false}));
}

TEST_F(OptimizerWalk, UnequalSizesBreakTheChain) {
  // Sizes A, A, B, B. The middle pair changes nothing yet takes its step and its tolerance;
  // the last pair starts afresh from the third frame's file.
  AddUniform(4, 4, 0xFF000000);
  AddUniform(4, 4, 0xFF000000);
  AddUniform(5, 3, 0xFF101010);
  AddUniform(5, 3, 0xFF151515);
  // The last pair is 0x15 against 0x10, 5 apart, which matches under 6 but not under 1. Were the
  // unequal pair to take no turn, the last pair would get the second tolerance and be kept.
  settings_.Tolerances = {1, 1, 6};
  Run();
  EXPECT_TRUE(Frame(1).Optimized);
  ExpectUntouched(2);
  EXPECT_TRUE(Frame(3).Optimized);
  EXPECT_TRUE(IsAllZero(*Frame(3).DiffBitmap)) << "third tolerance, against the third file";
  EXPECT_EQ(Steps(), 3u);
  // The repeated names are expected: files are read again for each pair instead of being carried
  // over, and the restart after the unequal sizes adds one more read of the third frame.
  EXPECT_EQ(loads_, (std::vector<std::string>{Name(0), Name(0), Name(1), Name(1), Name(2),
                                              Name(2), Name(2), Name(3)}));
}

TEST_F(OptimizerWalk, SelectedImageOnlyTakesRunsOfSelectedRows) {
  for (TColor32 v : {0xFF000000u, 0xFF404040u, 0xFF404040u, 0xFF606060u, 0xFF606060u}) AddUniform(3, 3, v);
  selected_ = {false, true, true, true, false};
  settings_.SelectedImageOnly = true;
  // Both values matter. Row 2 equals row 1 but is 64 away from row 0, so comparing it with row 0
  // would keep it even under 50. Row 3 is 32 away from row 2 and must meet the 1; had the skipped
  // pair of rows 0 and 1 used up the 50, turns would shift, row 3 would get 50 and be cleared.
  settings_.Tolerances = {50, 1};  // skipped pairs take no turn
  Run();
  ExpectUntouched(0);
  ExpectUntouched(1);
  ExpectUntouched(4);
  // Row 2 is compared with row 1's file, not with row 0 where the run began.
  EXPECT_TRUE(IsAllZero(*Frame(2).DiffBitmap));
  EXPECT_TRUE(SamePixels(*Frame(3).DiffBitmap, File(3)));
  EXPECT_EQ(Steps(), 2u);
  EXPECT_EQ(loads_, (std::vector<std::string>{Name(0), Name(1), Name(1), Name(2), Name(2), Name(3)}));
}

// The unselected row 2 splits the selection into rows 0 to 1 and 3 to 4. The first row of a run
// only serves as backdrop, so row 3 stays as it was. If the black left on show by the first run
// were carried over, row 4 would differ from it and be kept.
TEST_F(OptimizerWalk, EveryRunOfSelectedRowsStartsAfresh) {
  for (TColor32 v : {0xFF000000u, 0xFF000000u, 0xFF202020u, 0xFF606060u, 0xFF606060u}) AddUniform(2, 2, v);
  selected_ = {true, true, false, true, true};
  settings_.SelectedImageOnly = true;
  settings_.Lossy = false;
  Run();
  EXPECT_TRUE(IsAllZero(*Frame(1).DiffBitmap));
  ExpectUntouched(2);
  ExpectUntouched(3);
  EXPECT_TRUE(IsAllZero(*Frame(4).DiffBitmap)) << "compared with row 3's file";
  EXPECT_EQ(Steps(), 2u);
}

// Holds only if a run starts from the files and not from the differences or rectangles that the
// previous run left in the frames.
TEST_F(OptimizerWalk, RunningTwiceGivesTheSameFrames) {
  AddUniform(6, 6, 0xFF000000);
  auto a = Picture(6, 6, 0xFF000000);
  a->Pixel(1, 1) = 0xFF090909;
  a->Pixel(4, 4) = 0xFFFFFFFF;
  AddFrame(std::move(a));
  auto b = Picture(6, 6, 0xFF050505);
  b->Pixel(0, 5) = 0x00000000;
  AddFrame(std::move(b));
  AddUniform(6, 6, 0xFF101010);
  settings_.Tolerances = {10, 3};
  settings_.RegionX = 0;
  settings_.RegionY = 0;
  // With both ends included, width 4 and height 5 cover columns 0 to 4 and rows 0 to 5, so only
  // column 5 lies outside and the pixel at (4, 4) takes part.
  settings_.RegionWidth = 4;
  settings_.RegionHeight = 5;
  Run();
  std::vector<std::unique_ptr<TBitmap32>> first;
  std::vector<Rect> boxes;
  for (const auto& f : frames_) {
    first.push_back(std::make_unique<TBitmap32>());
    // A copy is needed because the second run writes to the frames' own difference pictures. Frame
    // 0 has an empty one, which compares equal to its empty copy.
    first.back()->Assign(*f->DiffBitmap);
    boxes.push_back({f->X, f->Y, f->W, f->H});
  }
  Run();
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    EXPECT_TRUE(SamePixels(*frames_[i]->DiffBitmap, *first[i])) << i;
    EXPECT_EQ((Rect{frames_[i]->X, frames_[i]->Y, frames_[i]->W, frames_[i]->H}), boxes[i]) << i;
  }
}

// The walk against the rule written out pixel by pixel, on widths around the vector steps
// and on frames that partly match, partly drift, and partly are 0: every difference
// picture and box, for exact and lossy matching, tolerances at and past their ends, and
// regions inside, across and off the picture.
TEST_F(OptimizerWalk, AgreesWithTheRulePixelByPixel) {
  struct Region {
    std::int32_t x, y, w, h;
  };
  // In order: no extent, inside, across the edges, drawn backwards, right of even the widest
  // picture, and a far end past the 32-bit range. The first and fourth limit nothing.
  const std::vector<Region> regions = {
      {0, 0, 0, 0}, {2, 1, 5, 3}, {-3, -1, 9, 40}, {3, 2, -2, -2}, {40, 0, 5, 5}, {1, 0, INT32_MAX, 1}};
  const std::vector<std::vector<std::int32_t>> tolerances = {{10}, {1}, {0}, {-4}, {255}, {256}, {10, 3}};
  // The fixed seed makes every run of the test use the same pictures, so a failure can be
  // repeated.
  std::mt19937 random(7);
  for (const int w : {1, 3, 4, 5, 8, 13, 33}) {
    for (const int h : {1, 6}) {
      frames_.clear();
      files_.clear();
      selected_.clear();
      auto picture = Picture(w, h, 0);
      // Six frames make five pairs, enough for the two-item tolerance list to wrap round.
      for (int k = 0; k < 6; ++k) {
        auto next = std::make_unique<TBitmap32>();
        next->Assign(*picture);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            TColor32& p = next->Pixel(x, y);
            // Out of eight values, one replaces the pixel, one makes it 0, two nudge it and four
            // leave it as in the frame before.
            const unsigned r = random() % 8;
            if (r == 0) p = random();
            if (r == 1) p = 0;
            // Flips bits in the low half of one byte, moving a channel by at most 15, which falls
            // on both sides of the tolerances 10 and 3. When the byte is alpha, the pixel must
            // still match.
            if (r == 2 || r == 3) p ^= (random() % 16) << (8 * (random() % 4));
          }
        }
        // Saved before the move, so that the next frame can build on this one.
        picture->Assign(*next);
        AddFrame(std::move(next));
      }
      // All combinations of settings run over the same six frames, which works because each run
      // starts again from the files.
      for (const bool lossy : {false, true}) {
        for (const auto& tols : tolerances) {
          for (const Region& region : regions) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " lossy " << lossy << " tolerance "
                                            << tols[0] << " region " << region.x << "," << region.y
                                            << " " << region.w << "x" << region.h);
            settings_.Lossy = lossy;
            settings_.Tolerances = tols;
            settings_.RegionX = region.x;
            settings_.RegionY = region.y;
            settings_.RegionWidth = region.w;
            settings_.RegionHeight = region.h;
            Run();
            // Mirrors the walk's rule that a region without positive width and height limits
            // nothing. SelectedRegionOnly is left at its default, which has to be on for this to
            // hold.
            const bool limited = region.w > 0 && region.h > 0;
            // Starts as the first file and is then updated pixel by pixel, so it plays the part of
            // the picture on show for every later frame.
            std::vector<TColor32> shown(File(0).Bits(), File(0).Bits() + w * h);
            for (std::size_t i = 1; i < frames_.size(); ++i) {
              const std::int32_t t = tols[(i - 1) % tols.size()];
              std::vector<TColor32> diff(w * h);
              // Starts inside out, so the first counted pixel sets all four sides; right staying
              // at -1 means that none was counted.
              int left = w, right = -1, top = h, bottom = -1;
              for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                  const TColor32 b = shown[y * w + x];
                  const TColor32 n = File(i).Pixel(x, y);
                  // The far end is summed in 64 bits, since 1 + INT32_MAX would overflow a 32-bit
                  // int.
                  const bool inside = !limited || (x >= region.x && x <= std::int64_t{region.x} + region.w &&
                                                   y >= region.y && y <= std::int64_t{region.y} + region.h);
                  bool same = true;
                  for (int shift : {0, 8, 16}) {
                    const int d = static_cast<int>((b >> shift) & 255) - static_cast<int>((n >> shift) & 255);
                    // The difference must lie strictly between -t and t. With t = 1 only 0 passes;
                    // with t = 0 or less even 0 fails, so identical pixels are kept.
                    same = same && (lossy ? (d < t && -d < t) : d == 0);
                  }
                  // Comes after the channel loop so that being outside the region overrides it,
                  // even under a tolerance that matches nothing.
                  same = same || !inside;
                  diff[y * w + x] = same ? 0 : n;
                  shown[y * w + x] = same ? b : n;
                  // A pixel that is kept but is 0 in the file looks just like a cleared one in the
                  // difference, so it does not widen the box, although it does become what is on
                  // show.
                  if (!same && n != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                  }
                }
              }
              const Rect box = right < 0 ? Rect{0, 0, 1, 1} : Rect{left, top, right - left + 1, bottom - top + 1};
              const FrameInfo& f = Frame(i);
              ASSERT_EQ(f.DiffBitmap->Width(), w);
              ASSERT_EQ(f.DiffBitmap->Height(), h);
              EXPECT_EQ(std::vector<TColor32>(f.DiffBitmap->Bits(), f.DiffBitmap->Bits() + w * h), diff)
                  << "frame " << i;
              EXPECT_EQ((Rect{f.X, f.Y, f.W, f.H}), box) << "frame " << i;
            }
          }
        }
      }
    }
  }
}

TEST_F(OptimizerWalk, FailingLoadStopsAndKeepsWhatWasDone) {
  for (int i = 0; i < 5; ++i) AddUniform(2, 2, 0xFF000000);
  failing_ = Name(3);
  EXPECT_THROW(Run(), std::runtime_error);
  EXPECT_TRUE(Frame(1).Optimized);
  EXPECT_TRUE(Frame(2).Optimized);
  ExpectUntouched(3);
  ExpectUntouched(4);
  // There is no "row 3" entry: the row change is reported only once the pair's files have been
  // loaded, so a failing load leaves no trace of its pair.
  EXPECT_EQ(events_, (std::vector<std::string>{"started", "row 1", "step", "row 2", "step"}));
}

// The first file is read before the Started hook is called, so a failure there must leave the
// event list empty.
TEST_F(OptimizerWalk, FailingFirstLoadStartsNothing) {
  AddUniform(2, 2, 0xFF000000);
  AddUniform(2, 2, 0xFF000000);
  failing_ = Name(0);
  EXPECT_THROW(Run(), std::runtime_error);
  EXPECT_TRUE(events_.empty());
  ExpectUntouched(1);
}

}  // namespace
