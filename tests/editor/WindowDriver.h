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

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/Main.h"
#include "ui/Application.h"
#include "ui/Image32.h"
#include "ui/ListView.h"
#include "ui/ProgressBar.h"

namespace driver {

// One application object for the whole test binary, titled as the program's.
inline TApplication& App() {
  static int argc = 1;
  static char name[] = "tollivex-test";
  static char* argv[] = {name, nullptr};
  static TApplication* app = new TApplication(argc, argv);
  return *app;
}

inline QString Q(const std::string& s) { return QString::fromLocal8Bit(s); }
inline std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Offers every modal widget that comes up to `answer` until it returns true (claimed).
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<bool(QWidget*)> answer) : answer_(std::move(answer)) {
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(10);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || answered_) return;
      if (answer_(modal)) {
        answered_ = true;
        timer_->stop();
      }
    });
    timer_->start();
  }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;
  bool Answered() const { return answered_; }

 private:
  std::function<bool(QWidget*)> answer_;
  std::unique_ptr<QTimer> timer_;
  bool answered_ = false;
};

// What the error box showed.
struct ErrorBox {
  std::string Title;
  std::string Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
};

// Claims the next error box (the stop-icon box), records it and presses OK.
class ErrorBoxAnswer {
 public:
  ErrorBoxAnswer()
      : answer_([this](QWidget* w) {
          auto* box = qobject_cast<QMessageBox*>(w);
          if (!box || box->icon() != QMessageBox::Critical) return false;
          seen_ = ErrorBox{S(box->windowTitle()), S(box->text()), box->icon(),
                           box->standardButtons()};
          if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
          } else {
            box->reject();
          }
          return true;
        }) {}
  // The box, once it was shown.
  const std::optional<ErrorBox>& Seen() const { return seen_; }

 private:
  std::optional<ErrorBox> seen_;
  ModalAnswer answer_;
};

// What the file dialog looked like when it came up.
struct FileDialogSeen {
  std::string Title;
  std::string Directory;  // absolute, no trailing "/"
  QStringList NameFilters;
  QString SelectedNameFilter;
  QFileDialog::FileMode FileMode = QFileDialog::AnyFile;
  QFileDialog::AcceptMode AcceptMode = QFileDialog::AcceptOpen;
  QString DefaultSuffix;
  bool ConfirmOverwrite = false;
  bool Native = true;
  // The names the dialog returned when it was accepted, in its order.
  std::vector<std::string> Returned;
};

// Claims the next file dialog: chooses `paths` (full paths, in that order) as a person
// types them into the name box, and accepts; with no paths it cancels. A name that needs
// confirming (an existing file in a save dialog) is confirmed when `confirm` is true.
class FileDialogAnswer {
 public:
  explicit FileDialogAnswer(std::vector<std::string> paths, bool confirm = true)
      : paths_(std::move(paths)),
        confirm_(confirm),
        answer_([this](QWidget* w) { return Answer(w); }) {}
  const std::optional<FileDialogSeen>& Seen() const { return seen_; }

 private:
  bool Answer(QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return false;
    FileDialogSeen seen;
    seen.Title = S(dialog->windowTitle());
    seen.Directory = S(dialog->directory().absolutePath());
    seen.NameFilters = dialog->nameFilters();
    seen.SelectedNameFilter = dialog->selectedNameFilter();
    seen.FileMode = dialog->fileMode();
    seen.AcceptMode = dialog->acceptMode();
    seen.DefaultSuffix = dialog->defaultSuffix();
    seen.ConfirmOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    seen.Native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    seen_ = seen;
    if (paths_.empty()) {
      dialog->reject();
      return true;
    }
    const QFileInfo first(Q(paths_.front()));
    dialog->setDirectory(first.absolutePath());
    QString typed;
    if (paths_.size() == 1) {
      typed = first.fileName();
    } else {
      for (const std::string& p : paths_) {
        const QFileInfo info(Q(p));
        const QString name =
            info.absolutePath() == first.absolutePath() ? info.fileName() : info.absoluteFilePath();
        typed += (typed.isEmpty() ? "\"" : " \"") + name + "\"";
      }
    }
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!edit) {
      ADD_FAILURE() << "the file dialog has no name box";
      dialog->reject();
      return true;
    }
    edit->setFocus();
    edit->setText(typed);
    // Typing selects the matching files in the dialog's list, whose order is the folder's;
    // with that selection dropped the dialog returns the names in the order typed.
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
      if (view->selectionModel()) view->selectionModel()->clearSelection();
    }
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [this](const QStringList& files) {
      if (seen_) {
        for (const QString& f : files) seen_->Returned.push_back(S(f));
      }
    });
    if (confirm_) {
      // Qt asks before replacing an existing file; a person says yes.
      overwrite_ = std::make_unique<ModalAnswer>([](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        if (!box || box->icon() == QMessageBox::Critical) return false;
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
        return true;
      });
    }
    // Through QDialog: the file dialog keeps its own accept() protected.
    QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    return true;
  }

  std::vector<std::string> paths_;
  bool confirm_;
  std::optional<FileDialogSeen> seen_;
  std::unique_ptr<ModalAnswer> overwrite_;
  ModalAnswer answer_;
};

// Closes, and reports as a failure, any modal widget that stays up unclaimed.
class ModalWatchdog {
 public:
  explicit ModalWatchdog(int ms = 5000) : ms_(ms) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != current_) {
        current_ = modal;
        since_.start();
        return;
      }
      if (!modal || since_.elapsed() < ms_) return;
      std::string text;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) text = S(box->text());
      ADD_FAILURE() << "an unanswered " << modal->metaObject()->className()
                    << " was left open: " << text;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    });
    timer_.start(50);
  }

 private:
  int ms_;
  QTimer timer_;
  QPointer<QWidget> current_;
  QElapsedTimer since_;
};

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
