/*
 * Opens two plain pictures in the window, clicks rows and drags the mouse over the preview, then
 * checks the region fields, the preview bitmap's pixels and, in some tests, what the control
 * paints. The fixture opens the pictures before a test body runs but leaves no row current, so a
 * test that wants a picture clicks a row first. TintedBox turns the bitmap back into a rectangle,
 * so a drag can be checked both as stored numbers and as coloured pixels.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "TestImages.h"
#include "WindowDriver.h"

namespace {

constexpr TColor32 kWhite = 0xFFFFFFFF;
constexpr TColor32 kWhiteTinted = 0xD0C0FFFF;  // alpha 208, red 192, green 255, blue 255
constexpr TColor32 kBlackTinted = 0xD0003F3F;  // alpha 208, red 0, green 63, blue 63

// Row 0 white and row 1 black, both 305 x 249: shown at their own size, so control pixels
// are picture pixels.
struct Preview : ::testing::Test {
  Preview() {
    white = f.Bmp("white.bmp", 305, 249, 0xFFFFFF);
    black = f.Bmp("black.bmp", 305, 249, 0x000000);
    // The result is false when no error came up. A constructor cannot use the ASSERT macros, which
    // return from the function.
    EXPECT_FALSE(d.Open({white, black}));
  }
  // The rectangle of pixels that are not `plain`, as left, top, right, bottom (half-open),
  // and every one of them `tinted`.
  std::vector<int> TintedBox(TColor32 plain, TColor32 tinted) const {
    const TBitmap32& b = d.Preview();
    // The box starts inside out, so the first differing pixel sets all four sides: one at (10,10)
    // gives 10, 10, 11, 11. Since right becomes at least 1 then, 0 at the end means that nothing
    // differed.
    int left = b.Width(), top = b.Height(), right = 0, bottom = 0;
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) {
        const TColor32 p = b.Pixel(x, y);
        if (p == plain) continue;
        EXPECT_EQ(p, tinted) << x << "," << y;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
    }
    if (right == 0) return {};
    return {left, top, right, bottom};
  }
  std::vector<int> Region() const {
    return {d.W.RegionX, d.W.RegionY, d.W.RegionWidth, d.W.RegionHeight};
  }
  // Members are destroyed in reverse order, so the driver goes before the folder that its files
  // lie in.
  testimages::Folder f;
  std::string white, black;
  WindowDriver d;
};

TEST_F(Preview, WithoutACurrentRowTheMouseDoesNothing) {
  d.Press({10, 10});
  EXPECT_EQ(d.W.MouseIsDown, 0);
  d.Move({20, 20});
  d.Release({20, 20});
  EXPECT_EQ(d.W.MouseIsDown, 0);
  EXPECT_EQ(Region(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_TRUE(d.Preview().Empty());
}

TEST_F(Preview, SelectingARowShowsItsPicture) {
  d.ClickRow(1);
  EXPECT_EQ(d.CurrentRow(), 1);
  EXPECT_EQ(d.Preview().Width(), 305);
  EXPECT_EQ(TintedBox(0xFF000000, 0), std::vector<int>{});
  EXPECT_EQ(d.W.I32Image->grab().toImage().pixel(100, 100), qRgb(0, 0, 0));
}

TEST_F(Preview, DragTintsTheHalfOpenRectangleEitherWay) {
  d.ClickRow(0);
  d.Press({10, 10});
  EXPECT_EQ(d.W.MouseIsDown, 1);
  d.Move({20, 20});
  d.Release({20, 20});
  EXPECT_EQ(d.W.MouseIsDown, 0);
  EXPECT_EQ(Region(), (std::vector<int>{10, 10, 10, 10}));
  EXPECT_EQ(TintedBox(kWhite, kWhiteTinted), (std::vector<int>{10, 10, 20, 20}));

  d.Drag({20, 20}, {10, 10});
  // The region keeps the press point and a signed extent, 10 - 20 = -10, while the tint covers
  // pixels 10 to 19 in both directions.
  EXPECT_EQ(Region(), (std::vector<int>{20, 20, -10, -10}));
  EXPECT_EQ(TintedBox(kWhite, kWhiteTinted), (std::vector<int>{10, 10, 20, 20}));

  // Every redraw starts from the frame's own pixels: shrinking leaves no trace.
  d.Press({10, 10});
  d.Move({30, 40});
  d.Move({15, 12});
  d.Release({15, 12});
  EXPECT_EQ(TintedBox(kWhite, kWhiteTinted), (std::vector<int>{10, 10, 15, 12}));

  d.Drag({50, 60}, {50, 60});
  EXPECT_EQ(Region(), (std::vector<int>{50, 60, 0, 0}));
  EXPECT_EQ(TintedBox(kWhite, kWhiteTinted), std::vector<int>{});
}

TEST_F(Preview, AnyButtonDrawsAndTheEdgeClipsOnlyTheTint) {
  d.ClickRow(0);
  d.Drag({300, 240}, {400, 300}, Qt::RightButton);
  // The extent is 400 - 300 by 300 - 240, beyond the picture; only the tint stops at 305 and 249.
  EXPECT_EQ(Region(), (std::vector<int>{300, 240, 100, 60}));
  EXPECT_EQ(TintedBox(kWhite, kWhiteTinted), (std::vector<int>{300, 240, 305, 249}));
  d.Drag({5, 6}, {-20, -30}, Qt::MiddleButton);
  EXPECT_EQ(Region(), (std::vector<int>{5, 6, -25, -36}));
  EXPECT_EQ(TintedBox(kWhite, kWhiteTinted), (std::vector<int>{0, 0, 5, 6}));
}

TEST_F(Preview, AOneToTwoPictureIsShown125WideAndMapsItsColumnsFromThat) {
  EXPECT_FALSE(d.Open({f.Bmp("tall.bmp", 100, 200, 0xFFFFFF)}));
  d.ClickRow(2);
  const QImage shown = d.W.I32Image->grab().toImage();
  EXPECT_EQ(shown.pixel(124, 248), qRgb(255, 255, 255));
  EXPECT_NE(shown.pixel(125, 0), qRgb(255, 255, 255));
  d.Drag({1, 1}, {62, 62});
  // Control positions are scaled and cut down, not rounded: column 1 gives 1 * 100 / 125 = 0.8, so
  // 0, and column 62 gives 49.6, so 49. Rounding would start the region at 1.
  EXPECT_EQ(Region(), (std::vector<int>{0, 0, 49, 49}));
  EXPECT_EQ(TintedBox(kWhite, kWhiteTinted), (std::vector<int>{0, 0, 49, 49}));
}

TEST_F(Preview, TheRegionStaysWhenAnotherRowIsSelected) {
  d.ClickRow(0);
  d.Drag({10, 10}, {20, 20});
  d.ClickRow(1);
  EXPECT_EQ(Region(), (std::vector<int>{10, 10, 10, 10}));
  // No new drag took place: the kept region is tinted on the newly selected picture.
  EXPECT_EQ(TintedBox(0xFF000000, kBlackTinted), (std::vector<int>{10, 10, 20, 20}));
}

TEST_F(Preview, ARangeSelectionLeavesTheLastRowReportedCurrent) {
  EXPECT_FALSE(d.Open({f.Bmp("small.bmp", 7, 5)}));
  d.ClickRow(0);
  d.ClickRow(2, Qt::ShiftModifier);
  EXPECT_EQ(d.SelectedRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(d.CurrentRow(), 2);
  EXPECT_EQ(d.Preview().Width(), 7);
}

TEST_F(Preview, AMissingFileShowsTheCannotOpenErrorEachTime) {
  // The file goes after the fixture has opened it, so the error comes from reading it again when
  // the row is shown.
  ASSERT_EQ(std::remove(black.c_str()), 0);
  const std::string expected = "Cannot open file \"" + black + "\". No such file or directory.";
  driver::ErrorBoxAnswer box;
  d.ClickRow(1);
  ASSERT_TRUE(box.Seen());
  EXPECT_EQ(box.Seen()->Text, expected);
  EXPECT_EQ(d.CurrentRow(), 1);
  // The row stays current, so the next redraw fails the same way.
  driver::ErrorBoxAnswer again;
  d.Press({1, 1});
  d.Release({2, 2});
  ASSERT_TRUE(again.Seen());
  EXPECT_EQ(again.Seen()->Text, expected);
}

TEST_F(Preview, AnOptimizedFrameShowsItsDifferencePicture) {
  FrameInfo& frame = d.Frame(0);
  frame.Optimized = true;
  frame.DiffBitmap->SetSize(4, 2);  // every word 0: transparent black
  // Alpha 0 with red set: the control must paint the colour regardless of alpha.
  frame.DiffBitmap->Pixel(3, 1) = 0x00FF0000;
  d.ClickRow(0);
  ASSERT_EQ(d.Preview().Width(), 4);
  EXPECT_EQ(d.Preview().Pixel(0, 0), 0u);
  const QImage shown = d.W.I32Image->grab().toImage();
  EXPECT_EQ(shown.pixel(10, 10), qRgb(0, 0, 0));
  // The 4 x 2 picture fills the 305 columns at about 152 rows, so (300,100) falls in column 300 *
  // 4 / 305 = 3 and row 1, the red pixel.
  EXPECT_EQ(shown.pixel(300, 100), qRgb(255, 0, 0));
}

TEST_F(Preview, AnUpperCaseExtensionShowsItsOwnPicture) {
  EXPECT_FALSE(d.Open({f.Bmp("frame.BMP", 305, 249, 0x0000FF)}));
  d.ClickRow(2);
  // Blue occurs in neither fixture picture, so it can only come from this file.
  EXPECT_EQ(d.Preview().Pixel(100, 100), 0xFF0000FFu);
}

}  // namespace
