/*
 * Runs TOpenDialog and TSaveDialog against real Qt file dialogs and checks what they show, return
 * and keep for the next run. Each answer has to exist before Execute(), because its timer fills in
 * the dialog while Execute() is still waiting on it. Seen() then describes the dialog as it came
 * up, before the answer touched it, while the outcome is read from the fields of the dialog object
 * itself.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <fstream>

#include "ModalDriver.h"
#include "ui/FileDialogs.h"

namespace {

TEST(FileDialogs, FiltersBecomeQtNameFilters) {
  // The text is read as description|pattern pairs, with ";" inside a pattern becoming a space. A
  // description keeps its own parentheses, so "Bitmap (*.bmp)|*.bmp" ends up with two groups, the
  // last being the one Qt matches against.
  EXPECT_EQ(QtNameFilters("Bitmap (*.bmp)|*.bmp|JPEG (*.jpg, *.jpeg)|*.jpg;*.jpeg|"
                          "All Supported Files|*.bmp;*.png|All Files|*.*"),
            (QStringList{"Bitmap (*.bmp) (*.bmp)", "JPEG (*.jpg, *.jpeg) (*.jpg *.jpeg)",
                         "All Supported Files (*.bmp *.png)", "All Files (*.*)"}));
  // A description without its pattern is dropped.
  EXPECT_EQ(QtNameFilters("PNG (*.png)|*.png|Odd"), (QStringList{"PNG (*.png) (*.png)"}));
  EXPECT_TRUE(QtNameFilters("").isEmpty());
}

struct Dialogs : ::testing::Test {
  std::string Touch(const std::string& name) {
    const std::string p = dir.path().toStdString() + "/" + name;
    std::ofstream(p) << "x";
    return p;
  }
  // Comes before the watchdog because members are built in order, and the watchdog starts a
  // QTimer, which needs the application object.
  TApplication& app = driver::App();
  QTemporaryDir dir;
  driver::ModalWatchdog watchdog;
};

TEST_F(Dialogs, OpenReturnsSeveralExistingFilesInTheOrderChosen) {
  const std::string b = Touch("b.bmp"), a = Touch("a.bmp");
  TOpenDialog open;
  open.Filter = "Bitmap (*.bmp)|*.bmp|All Files|*.*";
  // Counts from 1, so 2 is "All Files".
  open.FilterIndex = 2;
  open.InitialDir = dir.path().toStdString() + "/";
  open.Options |= ofAllowMultiSelect | ofFileMustExist;
  {
    // b before a, against the alphabet, so a list sorted by name would fail the checks on Files
    // and FileName.
    driver::FileDialogAnswer answer({b, a});
    ASSERT_TRUE(open.Execute());
    ASSERT_TRUE(answer.Seen());
    EXPECT_EQ(answer.Seen()->Directory, dir.path().toStdString());
    EXPECT_EQ(answer.Seen()->ShownFilters, (std::vector<std::string>{"Bitmap (*.bmp)", "All Files"}));
    EXPECT_EQ(answer.Seen()->ShownFilter, "All Files");
    EXPECT_EQ(answer.Seen()->FileMode, QFileDialog::ExistingFiles);
    EXPECT_FALSE(answer.Seen()->Native);
  }
  EXPECT_EQ(open.Files, (std::vector<std::string>{b, a}));
  EXPECT_EQ(open.FileName, b);
  {
    driver::FileDialogAnswer cancel({});
    EXPECT_FALSE(open.Execute());
    EXPECT_TRUE(cancel.Seen());
  }
}

TEST_F(Dialogs, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  TSaveDialog save;
  save.Filter = "PNG (*.png)|*.png|All Files|*.*";
  save.DefaultExt = "png";
  save.InitialDir = dir.path().toStdString();
  save.Options |= ofOverwritePrompt;
  {
    // "out" has no extension; DefaultExt turns it into "out.png".
    driver::FileDialogAnswer answer({dir.path().toStdString() + "/out"});
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(answer.Seen()->AcceptMode, QFileDialog::AcceptSave);
    EXPECT_TRUE(answer.Seen()->ConfirmOverwrite);
  }
  EXPECT_EQ(save.FileName, dir.path().toStdString() + "/out.png");
  const std::string existing = Touch("there.png");
  bool asked = false;
  // Returns false for the file dialog, so it goes on polling until the message box is the active
  // modal widget.
  driver::ModalAnswer question([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return false;
    asked = true;
    box->button(QMessageBox::Yes)->click();
    return true;
  });
  {
    // With confirm=false the replace question is left to `question` above; otherwise both would
    // try to answer it and `asked` might stay false.
    driver::FileDialogAnswer answer({existing}, /*confirm=*/false);
    ASSERT_TRUE(save.Execute());
  }
  EXPECT_TRUE(asked);
  EXPECT_EQ(save.FileName, existing);
}

TEST_F(Dialogs, TheFileTypeChosenIsTheFirstShownNextTime) {
  const std::string a = Touch("a.bmp");
  TOpenDialog open;
  open.Filter = "Bitmap (*.bmp)|*.bmp|PNG (*.png)|*.png|All Supported Files|*.bmp;*.png";
  open.FilterIndex = 3;
  open.InitialDir = dir.path().toStdString();
  {
    driver::FileDialogAnswer answer({a});
    answer.ChooseType("Bitmap (*.bmp)");
    ASSERT_TRUE(open.Execute());
    // Recorded before ChooseType takes effect, hence still type 3, the one FilterIndex asked for.
    EXPECT_EQ(answer.Seen()->ShownFilter, "All Supported Files");
  }
  EXPECT_EQ(open.FilterIndex, 1);
  {
    driver::FileDialogAnswer answer({a});
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(answer.Seen()->ShownFilter, "Bitmap (*.bmp)");
  }
  EXPECT_EQ(open.FilterIndex, 1);
  {
    // A cancelled choice is not kept.
    driver::FileDialogAnswer cancel({});
    // The type really is picked before the dialog is rejected, so this covers a changed choice,
    // not just a cancel.
    cancel.ChooseType("PNG (*.png)");
    EXPECT_FALSE(open.Execute());
  }
  EXPECT_EQ(open.FilterIndex, 1);

  TSaveDialog save;
  save.Filter = "PNG (*.png)|*.png|All Files|*.*";
  save.InitialDir = dir.path().toStdString();
  {
    driver::FileDialogAnswer answer({dir.path().toStdString() + "/out.png"});
    answer.ChooseType("All Files");
    ASSERT_TRUE(save.Execute());
  }
  EXPECT_EQ(save.FilterIndex, 2);
}

TEST_F(Dialogs, NothingIsKeptForTheNextRun) {
  const std::string a = Touch("a.bmp");
  TOpenDialog open;
  open.InitialDir = dir.path().toStdString();
  driver::FileDialogAnswer answer({a});
  ASSERT_TRUE(open.Execute());
  // Qt's dialog writes its history on the way out; the settings file it names cannot exist.
  const QSettings settings(QSettings::UserScope, "QtProject");
  // /dev/null is not a directory, so nothing can be created beneath it.
  EXPECT_TRUE(settings.fileName().startsWith("/dev/null/")) << settings.fileName().toStdString();
  EXPECT_FALSE(QFileInfo::exists(settings.fileName()));
}

}  // namespace
