// Open, Optimize and Save while the user goes on clicking and typing: nothing the user does
// during the command reaches a control, then or afterwards, and the window stays painted.

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <filesystem>
#include <functional>

#include "TestImages.h"
#include "WindowDriver.h"

namespace {

struct Command {
  const char* name;
  // Runs the command on a window holding the three rows; its error box's text, if any.
  std::function<std::optional<std::string>(WindowDriver&, const testimages::Folder&)> run;
  int rowsAfter;
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

// Posts a click on `at` of `w` as the window system queues one.
void PostClick(QWidget* w, QPoint at) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(
        w, new QMouseEvent(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                           type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                           Qt::NoModifier));
  }
}

class BusyWindow : public ::testing::TestWithParam<Command> {};

TEST_P(BusyWindow, InputDuringTheCommandIsDroppedAndTheWindowStaysPainted) {
  const Command& c = GetParam();
  WindowDriver d;
  testimages::Folder f;
  std::vector<std::string> paths;
  for (int k = 0; k < 3; ++k) {
    paths.push_back(f.Bmp("f" + std::to_string(k) + ".bmp", 40, 30, 0x102030u * (k + 1)));
  }
  ASSERT_EQ(d.Open(paths), std::nullopt);

  // At the command's first step the user clicks Clear, the first row and Remove, types a
  // delay, and the window system asks for a button to be painted again.
  int steps = 0, paintsWhenAsked = -1, paintsAtTheEnd = -1, paints = 0;
  std::optional<Qt::CursorShape> cursor;
  struct PaintCount : QObject {
    int* n = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } counter;
  counter.n = &paints;
  d.W.BOpen->installEventFilter(&counter);
  const auto hook = QObject::connect(d.W.ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
    if (v == 0) return;
    if (++steps == 1) {
      if (const QCursor* shown = QGuiApplication::overrideCursor()) cursor = shown->shape();
      QTest::mouseClick(d.W.BClear, Qt::LeftButton);
      ASSERT_GE(d.RowCount(), 3) << "Clear ran in the middle of the command";
      QWidget* rows = d.W.LVImageList->viewport();
      PostClick(rows, d.W.LVImageList->visualItemRect(d.W.LVImageList->Item(0)).center());
      PostClick(d.W.BRemove, d.W.BRemove->rect().center());
      QTest::keyClicks(d.W.EDelay, "7");
      QCoreApplication::postEvent(d.W.EDelay, new QKeyEvent(QEvent::KeyPress, Qt::Key_8,
                                                            Qt::NoModifier, "8"));
      d.W.BOpen->update();
      paintsWhenAsked = paints;
    }
    if (v == d.W.ProgressBar1->Max()) paintsAtTheEnd = paints;
  });
  EXPECT_EQ(c.run(d, f), std::nullopt);
  QObject::disconnect(hook);
  QCoreApplication::processEvents();
  QTest::qWait(20);

  EXPECT_GE(steps, 1);
  EXPECT_EQ(cursor, Qt::WaitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor stays after it";
  EXPECT_GT(paintsAtTheEnd, paintsWhenAsked) << "the paint waited for the command's end";
  EXPECT_EQ(d.RowCount(), c.rowsAfter);
  EXPECT_TRUE(d.SelectedRows().empty());
  EXPECT_EQ(d.CurrentRow(), -1);
  EXPECT_EQ(d.W.EDelay->text(), "");

  // The window answers again once the command is over.
  d.ClickRow(0);
  EXPECT_EQ(d.SelectedRows(), std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BusyWindow,
    ::testing::Values(
        Command{"Open",
                [](WindowDriver& d, const testimages::Folder& f) {
                  return d.Open({f.Path("f0.bmp"), f.Path("f1.bmp"), f.Path("f2.bmp")});
                },
                6},
        Command{"Optimize",
                [](WindowDriver& d, const testimages::Folder&) {
                  return d.ClickForError(d.W.BOptimize);
                },
                3},
        Command{"Save",
                [](WindowDriver& d, const testimages::Folder& f) {
                  auto error = d.Save(f.Path("anim.png"));
                  EXPECT_TRUE(std::filesystem::exists(f.Path("anim.png")));
                  return error;
                },
                3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusyWindowError, TheErrorBoxComesUpOnceTheCommandIsOver) {
  WindowDriver d;
  testimages::Folder f;
  ASSERT_EQ(d.Open({f.Bmp("a.bmp", 4, 4)}), std::nullopt);
  d.Type(d.W.ECompressionLevel, "10");
  bool busyAtTheBox = true;
  driver::ModalAnswer box([&](QWidget* w) {
    auto* message = qobject_cast<QMessageBox*>(w);
    if (!message || message->icon() != QMessageBox::Critical) return false;
    busyAtTheBox = TBusy::Active() || QGuiApplication::overrideCursor() != nullptr;
    message->button(QMessageBox::Ok)->click();
    return true;
  });
  driver::FileDialogAnswer dialog({f.Path("anim.png")});
  d.Click(d.W.BSave);
  EXPECT_TRUE(box.Answered());
  EXPECT_FALSE(busyAtTheBox);
}

}  // namespace
