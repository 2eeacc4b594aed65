#pragma once
// Answers what comes up modally in tests the way a person does: the error box and the file
// dialogs. A modal widget that no answer claims within a few seconds fails the test and is
// closed (ModalWatchdog), so a missing answer never hangs the run.
//
//   driver::FileDialogAnswer dialog({"/tmp/x/a.bmp", "/tmp/x/b.bmp"});
//   driver::ErrorBoxAnswer box;
//   ...click what opens them...
//   dialog.Seen()->Directory, box.Seen()->Text

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Application.h"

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
  // The file types as the dialog lists them, and the one shown.
  std::vector<std::string> ShownFilters;
  std::string ShownFilter;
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
// confirming (an existing file in a save dialog) is confirmed when `confirm` is true. With a
// `fileType` ("All Files"), that type is chosen first, as a person picks it from the list.
class FileDialogAnswer {
 public:
  explicit FileDialogAnswer(std::vector<std::string> paths, bool confirm = true,
                            std::string fileType = {})
      : paths_(std::move(paths)),
        confirm_(confirm),
        fileType_(std::move(fileType)),
        answer_([this](QWidget* w) { return Answer(w); }) {}
  const std::optional<FileDialogSeen>& Seen() const { return seen_; }
  // Picks this file type (as the dialog lists it) in the type box before answering.
  void ChooseType(std::string shown) { type_ = std::move(shown); }

 private:
  bool Answer(QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return false;
    FileDialogSeen seen;
    seen.Title = S(dialog->windowTitle());
    seen.Directory = S(dialog->directory().absolutePath());
    seen.NameFilters = dialog->nameFilters();
    seen.SelectedNameFilter = dialog->selectedNameFilter();
    if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) {
      for (int i = 0; i < types->count(); ++i) seen.ShownFilters.push_back(S(types->itemText(i)));
      seen.ShownFilter = S(types->currentText());
    }
    seen.FileMode = dialog->fileMode();
    seen.AcceptMode = dialog->acceptMode();
    seen.DefaultSuffix = dialog->defaultSuffix();
    seen.ConfirmOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    seen.Native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    seen_ = seen;
    if (!type_.empty()) PickType(dialog);
    if (paths_.empty()) {
      dialog->reject();
      return true;
    }
    const QFileInfo first(Q(paths_.front()));
    dialog->setDirectory(first.absolutePath());
    if (!fileType_.empty()) {
      // The dialog drops typed names that the shown type does not match.
      bool found = false;
      for (const QString& filter : dialog->nameFilters()) {
        if (filter.startsWith(Q(fileType_))) {
          dialog->selectNameFilter(filter);
          found = true;
        }
      }
      if (!found) ADD_FAILURE() << "the file dialog lists no type " << fileType_;
    }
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
    QTimer::singleShot(0, dialog, [dialog, edit, typed] {
      // The folder's files may have come in meanwhile, been selected as matching what was
      // typed and put back into the box in the folder's order: the typed names stand.
      for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->selectionModel()) view->selectionModel()->clearSelection();
      }
      const bool blocked = edit->blockSignals(true);
      edit->setText(typed);
      edit->blockSignals(blocked);
      static_cast<QDialog*>(dialog)->accept();
    });
    return true;
  }

  // With the keyboard, which reports the choice to the dialog as a click in the list does.
  void PickType(QFileDialog* dialog) {
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    if (!types) {
      ADD_FAILURE() << "the file dialog has no type box";
      return;
    }
    QTest::keyClick(types, Qt::Key_Home);
    while (S(types->currentText()) != type_ && types->currentIndex() + 1 < types->count()) {
      QTest::keyClick(types, Qt::Key_Down);
    }
    EXPECT_EQ(S(types->currentText()), type_) << "not a file type of the dialog";
  }

  std::vector<std::string> paths_;
  std::string type_;
  bool confirm_;
  std::string fileType_;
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

}  // namespace driver
