#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "ModalDriver.h"
#include "ui/Application.h"

namespace {

// The application before the controls.
struct WithApp {
  WithApp() { driver::App(); }
};

struct Busy : ::testing::Test, WithApp {
  Busy() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&button);
    layout->addWidget(&edit);
    QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // A click as the window system would queue it.
  void PostClick(QWidget& w) {
    const QPointF at = w.rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(
          &w, new QMouseEvent(type, at, w.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier));
    }
  }
  QWidget window;
  QPushButton button{"Clear"};
  QLineEdit edit;
  int clicks = 0;
};

TEST_F(Busy, InputDuringACommandIsDroppedNowAndLaterWhilePaintsAreCarriedOut) {
  int paints = 0;
  struct PaintCount : QObject {
    int* n;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } counter;
  counter.n = &paints;
  button.installEventFilter(&counter);
  {
    TBusy busy;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Delivered at once: no handler runs in the middle of the command.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClicks(&edit, "abc");
    EXPECT_EQ(clicks, 0);
    // Queued: dropped as the command keeps the window painted, not handed on afterwards.
    PostClick(button);
    button.update();
    TBusy::KeepPainted();
    EXPECT_GE(paints, 1) << "a paint asked for meanwhile is carried out";
    PostClick(button);  // queued during the last step
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(edit.text(), "");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(TBusy::Active());

  // Afterwards input reaches the controls again.
  QTest::mouseClick(&button, Qt::LeftButton);
  PostClick(button);
  QCoreApplication::processEvents();
  QTest::keyClicks(&edit, "abc");
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(edit.text(), "abc");
}

TEST_F(Busy, KeepPaintedOutsideACommandLeavesTheQueueAlone) {
  PostClick(button);
  TBusy::KeepPainted();
  EXPECT_EQ(clicks, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
