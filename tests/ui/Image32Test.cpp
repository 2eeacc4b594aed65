/*
 * Checks how an image is fitted into a 305 x 249 control, how control positions map back to bitmap
 * pixels, and how TImage32 paints and reports the mouse. The two mapping tests call plain
 * functions on tables of sizes; the other two drive a shown widget of that same size, so the
 * numbers in the tables hold for them too.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <tuple>
#include <vector>

#include "ModalDriver.h"
#include "ui/Image32.h"

namespace {

// The scale is the smaller of 305 / w and 249 / h, held in single precision. For 100 x 200 that is
// 2.49 / 2 = 1.245, giving 124.5000005 columns and so 125; a product rounded back to single
// precision would be a tie at 124.5 and go to 124.
TEST(Image32, ShownSizeRoundsTheExactProductOfTheSinglePrecisionScale) {
  const struct {
    int w, h, shownW, shownH;
  } cases[] = {
      {100, 50, 305, 152},  // 50 x 3.05f = 152.4999976
      {50, 100, 125, 249},  // 50 x 2.49f = 124.5000005, not a tie
      {100, 200, 125, 249},
      {200, 400, 125, 249},
      {3, 1494, 1, 249},    // 3 x (249 / 1494)f = 0.5000000149: one column, not none
      {1830, 3, 305, 1},
      {10, 1, 305, 30},     // 30.5: a tie, to even
      {10, 3, 305, 92},     // 91.5: a tie, to even
      {305, 249, 305, 249},
      {1, 1, 249, 249},
      {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownSize(305, 249, c.w, c.h), QSize(c.shownW, c.shownH)) << c.w << "x" << c.h;
  }
}

// Results can lie outside the bitmap, such as row 52 of 50, so a caller has to check the range
// before indexing. At scale 3.05, x = -5 is about -1.6 and gives -1, where rounding down would
// give -2; x = -1 gives 0, the same as a point on the image.
TEST(Image32, ControlToBitmapTruncatesAndDoesNotClamp) {
  const struct {
    int w, h, x, y, bx, by;
  } cases[] = {
      {100, 50, 304, 160, 99, 52},  // below the last row
      {100, 50, 0, 0, 0, 0},
      {100, 50, -1, -1, 0, 0},      // truncated toward zero
      {100, 50, -5, -10, -1, -3},
      {100, 50, 400, 249, 131, 81},
      {305, 249, 17, 33, 17, 33},   // shown at its own size
      {0, 0, 42, -7, 42, -7},       // nothing loaded: the identity
      {10000, 1, 304, 0, 9967, 0},  // squeezed below one row
      {100, 200, 62, 62, 49, 49},   // shown 125 x 249
      {100, 200, 124, 248, 99, 199},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControlToBitmap({c.x, c.y}, 305, 249, c.w, c.h), QPoint(c.bx, c.by))
        << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

struct ShownImage : ::testing::Test {
  ShownImage() {
    view.resize(305, 249);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  TApplication& app = driver::App();
  TImage32 view;
};

TEST_F(ShownImage, PaintsColourIgnoringAlphaFromTheTopLeft) {
  TBitmap32& b = view.Bitmap();
  b.SetSize(2, 1);
  b.Pixel(0, 0) = 0x00FF0000;  // transparent red still shows red
  b.Pixel(1, 0) = 0x800000FF;
  b.Changed();
  const QImage shot = view.grab().toImage();
  const QRgb background = view.palette().color(QPalette::Dark).rgb();
  // 2 x 1 in 305 x 249 shows 305 x 152: columns 0..152 from pixel 0, 153.. from pixel 1.
  EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 0, 0));
  // The scale is 152.5, so column 152 still falls in pixel 0 (152 / 152.5 is below 1) and 153 is
  // the first in pixel 1.
  EXPECT_EQ(shot.pixel(152, 151), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(153, 0), qRgb(0, 0, 255));
  EXPECT_EQ(shot.pixel(304, 151), qRgb(0, 0, 255));
  // Height 1 x 152.5 is a tie and goes to the even 152, which makes row 152 the first one below
  // the image.
  EXPECT_EQ(shot.pixel(0, 152), background);
  EXPECT_EQ(shot.pixel(304, 248), background);
}

TEST_F(ShownImage, ReportsEveryButtonAndMovesOutsideWhileHeld) {
  std::vector<std::tuple<char, int, int, int>> seen;
  QObject::connect(&view, &TImage32::MouseDown, [&](Qt::MouseButton b, int x, int y) {
    seen.emplace_back('d', static_cast<int>(b), x, y);
  });
  QObject::connect(&view, &TImage32::MouseMove,
                   [&](int x, int y) { seen.emplace_back('m', 0, x, y); });
  QObject::connect(&view, &TImage32::MouseUp, [&](Qt::MouseButton b, int x, int y) {
    seen.emplace_back('u', static_cast<int>(b), x, y);
  });
  QTest::mousePress(&view, Qt::RightButton, {}, {10, 20});
  // Left of and below the control; the position has to arrive as it is, not clamped to the edge.
  QTest::mouseMove(&view, {-30, 400});
  QTest::mouseRelease(&view, Qt::RightButton, {}, {-30, 400});
  QTest::mousePress(&view, Qt::MiddleButton, {}, {5, 6});
  QTest::mouseRelease(&view, Qt::MiddleButton, {}, {5, 6});
  // Compared as one list, so a missing, extra or reordered event fails as well. Moves carry no
  // button and are stored with 0.
  const std::vector<std::tuple<char, int, int, int>> expected = {
      {'d', Qt::RightButton, 10, 20}, {'m', 0, -30, 400}, {'u', Qt::RightButton, -30, 400},
      {'d', Qt::MiddleButton, 5, 6},  {'u', Qt::MiddleButton, 5, 6}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
