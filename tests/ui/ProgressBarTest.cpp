/*
 * Steps an exposed progress bar to its maximum and once beyond, using an event filter to check
 * that each step paints exactly once before it returns.
 */
#include "ui/ProgressBar.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QTest>

#include "ModalDriver.h"

namespace {

// Counts the paint events `widget` receives.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    // Returning false lets the bar still handle the event, so counting doesn't suppress painting.
    return false;
  }
};

TEST(ProgressBar, EachStepIsPaintedOnceAtOnce) {
  driver::App();
  TProgressBar bar;
  bar.resize(846, 17);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  bar.SetPosition(0);
  bar.SetMax(4);
  // Flushes paints still queued from the setup, which would otherwise be counted as step paints.
  QCoreApplication::processEvents();
  PaintCount paints(bar);
  // The fifth step starts over past the maximum.
  const int positions[] = {1, 2, 3, 4, 1};
  for (int step = 0; step < 5; ++step) {
    bar.StepIt();
    EXPECT_EQ(bar.Position(), positions[step]);
    // No events are processed inside the loop, so a repaint merely queued with update() would fail
    // here.
    EXPECT_EQ(paints.count, step + 1) << "after step " << step + 1;
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(paints.count, 5) << "nothing left to paint later";
}

}  // namespace
