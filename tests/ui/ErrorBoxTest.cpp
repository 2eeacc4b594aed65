/*
 * Checks how the text of an error box is formed and how Dispatch turns what a handler throws into
 * that box. ErrorBoxText is tested alone first, then through Dispatch, where an ErrorBoxAnswer
 * must be alive beforehand because it presses OK from a timer while the box is modal.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "ModalDriver.h"
#include "platform/Exception.h"
#include "ui/Application.h"

namespace {

TEST(ErrorBox, FullStopWhenTheLastByteSortsAfterTheDot) {
  // A last byte above '.' (0x2E) gets a dot: '/' is 0x2F and does, '-' is 0x2D and does not. The
  // final 0xA9 of the accented case must compare as unsigned to sort after it.
  const struct {
    std::string message, shown;
  } cases[] = {
      {"abc", "abc."},   {"abc)", "abc)"}, {"abc.", "abc."}, {"abc-", "abc-"},
      {"abc/", "abc/."}, {"", ""},         {"7", "7."},      {"caf\xc3\xa9", "caf\xc3\xa9."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ErrorBox, DispatchShowsOneStopBoxTitledWithTheApplication) {
  driver::App();
  driver::ModalWatchdog watchdog;
  const struct {
    std::function<void()> handler;
    std::string shown;
  } cases[] = {
      {[] { throw Exception("abc"); }, "abc."},
      {[] { throw EInvalidGraphic("Bitmap image is not valid"); }, "Bitmap image is not valid."},
      {[] { throw std::runtime_error("out of (luck)"); }, "out of (luck)"},
      {[] { throw 7; }, ""},
  };
  for (const auto& c : cases) {
    driver::ErrorBoxAnswer box;
    Dispatch(c.handler);
    ASSERT_TRUE(box.Seen()) << c.shown;
    EXPECT_EQ(box.Seen()->Title, "Tollivex");
    EXPECT_EQ(box.Seen()->Text, c.shown);
    EXPECT_EQ(box.Seen()->Icon, QMessageBox::Critical);
    EXPECT_EQ(box.Seen()->Buttons, QMessageBox::Ok);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST(ErrorBox, AHandlerThatEndsNormallyShowsNothing) {
  driver::App();
  driver::ErrorBoxAnswer box;
  bool ran = false;
  Dispatch([&] { ran = true; });
  QApplication::processEvents();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(box.Seen());
}

}  // namespace
