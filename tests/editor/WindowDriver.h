#pragma once
// Drives the main window in tests the way a person does: types into the boxes, clicks the
// buttons and rows, answers the file dialogs and the error box, drags on the preview.
//
//   WindowDriver d;                       // the application and one shown window
//   d.Type(d.W.EDelay, "40");
//   auto error = d.Open({a, b});          // clicks Open, chooses a and b in the dialog
//   EXPECT_FALSE(error);                  // no error box came up
//   d.ClickRow(1);                        // a click on row 1 (Ctrl/Shift as modifiers)
//   d.Drag({10, 10}, {20, 20});           // on the preview, in control pixels
//   EXPECT_EQ(d.Row(1)[1], "40");         // caption, then the seven column texts
//
// A modal box that no answer claims within a few seconds fails the test and is closed, so a
// missing answer never hangs the run.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../ui/ModalDriver.h"
#include "editor/Main.h"
#include "ui/Image32.h"
#include "ui/ListView.h"
#include "ui/ProgressBar.h"

namespace driver {

class WindowDriver {
 public:
  WindowDriver() : app_(App()), window_(std::make_unique<TFMain>()), W(*window_) {
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) ADD_FAILURE() << "window never shown";
  }
  ~WindowDriver() { window_.reset(); }
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

 private:
  TApplication& app_;
  ModalWatchdog watchdog_;
  std::unique_ptr<TFMain> window_;

 public:
  TFMain& W;

  // Replaces the box's text by typing, as a person selects all and types over it.
  void Type(QLineEdit* edit, const std::string& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, Q(text));
  }

  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Clicks the check box when its state differs from `checked`.
  void SetChecked(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked) Click(box);
  }

  // Clicks `button` and answers the error box if one comes up: its text, or nothing.
  std::optional<std::string> ClickForError(QAbstractButton* button,
                                           std::optional<ErrorBox>* seen = nullptr) {
    ErrorBoxAnswer box;
    Click(button);
    if (seen) *seen = box.Seen();
    if (!box.Seen()) return std::nullopt;
    return box.Seen()->Text;
  }

  // Clicks Open and chooses `paths` in the dialog (none: cancels it). The error box's
  // text when one came up.
  std::optional<std::string> Open(const std::vector<std::string>& paths,
                                  std::optional<FileDialogSeen>* seen = nullptr) {
    FileDialogAnswer dialog(paths);
    auto error = ClickForError(W.BOpen);
    if (!dialog.Seen()) ADD_FAILURE() << "Open showed no file dialog";
    if (seen) *seen = dialog.Seen();
    return error;
  }

  // Clicks Save and chooses `path` (empty: cancels); an existing file is replaced when
  // Qt asks. The error box's text when one came up.
  std::optional<std::string> Save(const std::string& path,
                                  std::optional<FileDialogSeen>* seen = nullptr) {
    FileDialogAnswer dialog(path.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{path});
    auto error = ClickForError(W.BSave);
    if (seen) *seen = dialog.Seen();
    return error;
  }

  int RowCount() const { return W.LVImageList->Count(); }
  // The caption, then the texts of Delay, Dispose, Blend, X, Y, W and H.
  std::vector<std::string> Row(int i) const {
    const TListItem* item = W.LVImageList->Item(i);
    std::vector<std::string> texts;
    for (int c = 0; c < W.LVImageList->columnCount(); ++c) texts.push_back(S(item->text(c)));
    return texts;
  }
  std::vector<std::vector<std::string>> Rows() const {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < RowCount(); ++i) rows.push_back(Row(i));
    return rows;
  }
  std::vector<int> SelectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < RowCount(); ++i) {
      if (W.LVImageList->Item(i)->Selected()) rows.push_back(i);
    }
    return rows;
  }
  FrameInfo& Frame(int i) const { return *TFMain::Frame(W.LVImageList->Item(i)); }
  int CurrentRow() const { return W.CurrentItem ? W.CurrentItem->Index() : -1; }

  // A click on row i; Qt::ControlModifier adds one row, Qt::ShiftModifier a range.
  void ClickRow(int i, Qt::KeyboardModifiers modifiers = {}) {
    TListItem* item = W.LVImageList->Item(i);
    W.LVImageList->scrollToItem(item);
    const QRect r = W.LVImageList->visualItemRect(item);
    QTest::mouseClick(W.LVImageList->viewport(), Qt::LeftButton, modifiers, r.center());
  }
  // Clicks the rows in order, the first alone, the others with Ctrl held.
  void SelectRows(const std::vector<int>& rows) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
      ClickRow(rows[k], k == 0 ? Qt::KeyboardModifiers{} : Qt::ControlModifier);
    }
  }

  // Mouse on the preview, in control pixels (points outside the control are fine while a
  // button is held).
  void Press(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(W.I32Image, button, {}, p);
  }
  void Move(QPoint p) { QTest::mouseMove(W.I32Image, p); }
  void Release(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(W.I32Image, button, {}, p);
  }
  void Drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
    Press(from, button);
    Move(to);
    Release(to, button);
  }

  // The preview's bitmap.
  const TBitmap32& Preview() const { return W.I32Image->Bitmap(); }
};

}  // namespace driver

using driver::WindowDriver;
