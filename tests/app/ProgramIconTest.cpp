#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include "app/ProgramIcon.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "tollivex-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

TEST(ProgramIcon, TheApplicationAndTheWindowShowOurDrawing) {
  App();
  QWidget window;
  SetProgramIcon(window);
  ASSERT_FALSE(QApplication::windowIcon().isNull()) << "the SVG icon engine is missing";
  ASSERT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
  // Drawn at every size a title bar or task bar asks for, and it is ours: clear in the top
  // left corner, the sky of the front frame's picture at (60, 140) of 256.
  for (const int size : {16, 32, 48, 256}) {
    const QImage image = window.windowIcon().pixmap(size, size).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    EXPECT_EQ(image.pixel(60 * size / 256, 140 * size / 256), qRgb(0xff, 0xd2, 0x7a)) << size;
  }
}

}  // namespace
