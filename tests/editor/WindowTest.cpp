/*
 * Checks the main window as a whole: its look before anything is opened, the order in which Tab
 * visits its controls, the set-up of the file dialogs, and the state left by a failed open and by
 * closing. Each test builds its own WindowDriver, so no frames or settings pass from one to the
 * next. A dialog blocks the click that opens it, so its answer has to be in place before that
 * click.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <fstream>

#include "TestImages.h"
#include "WindowDriver.h"
#include "ui/FileDialogs.h"

namespace {

// Finds a control by type and object name. A miss is recorded without ending the test and gives
// null, so callers must check the result before using it.
template <class T>
T* Control(TFMain& w, const char* name) {
  T* c = w.findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

TEST(Window, AtStart) {
  WindowDriver d;
  TFMain& w = d.W;
  EXPECT_EQ(w.windowTitle(), "Tollivex");
  EXPECT_EQ(w.size(), QSize(862, 606));
  EXPECT_EQ(w.minimumSize(), QSize(862, 606));
  EXPECT_EQ(w.maximumSize(), QSize(862, 606));
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);

  // One unnamed struct type serves all three tables. Each name is paired with its text at start,
  // and an empty text means the box starts blank.
  const struct {
    const char* name;
    const char* text;
  } buttons[] = {{"BOpen", "Open"}, {"BSave", "Save"}, {"BClear", "Clear"},
                 {"BMoveUp", "Move Up"}, {"BMoveDown", "Move Down"}, {"BClone", "Clone"},
                 {"BRemove", "Remove"}, {"BDelayMsec", "msec"}, {"BDelayFps", "fps"},
                 {"BOffset", "Offset"}, {"BDisposeNone", "None"},
                 {"BDisposePrevious", "Previous"}, {"BDisposeBackground", "Background"},
                 {"BBlendSource", "Source"}, {"BBlendOver", "Over"}, {"BOptimize", "Optimize"}},
    labels[] = {{"LDelay", "Delay"}, {"LOffset", "Offset"}, {"LIncrement", "Increment"},
                {"LDispose", "Dispose"}, {"LBlend", "Blend"}, {"LTolerance", "Tolerance"},
                {"LLoop", "Loop"}, {"LCompressionLevel", "Compression Level"}},
    edits[] = {{"EDelay", ""}, {"EOffsetX", ""}, {"EOffsetY", ""}, {"EIncrementX", ""},
               {"EIncrementY", ""}, {"ELossy", "10"}, {"ELoop", "0"},
               {"ECompressionLevel", "6"}};
  for (const auto& b : buttons) {
    if (auto* c = Control<QPushButton>(w, b.name)) {
      EXPECT_EQ(c->text(), b.text) << b.name;
    }
  }
  for (const auto& l : labels) {
    if (auto* c = Control<QLabel>(w, l.name)) {
      EXPECT_EQ(c->text(), l.text) << l.name;
    }
  }
  for (const auto& e : edits) {
    if (auto* c = Control<QLineEdit>(w, e.name)) {
      EXPECT_EQ(c->text(), e.text) << e.name;
    }
  }
  const struct {
    const char* name;
    const char* text;
    bool checked;
  } checks[] = {{"CBAll", "All", true},
                {"CBLossy", "Lossy", true},
                {"CBSelectedImage", "Selected Image Only", false},
                {"CBSelectedRegion", "Selected Region Only", true}};
  for (const auto& c : checks) {
    if (auto* box = Control<QCheckBox>(w, c.name)) {
      EXPECT_EQ(box->text(), c.text);
      EXPECT_EQ(box->isChecked(), c.checked) << c.name;
    }
  }

  TListView* list = Control<TListView>(w, "LVImageList");
  // Fatal here, because the checks below read through the pointer and a null would crash the run.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  const char* columns[] = {"Filename", "Delay", "Dispose", "Blend", "X", "Y", "W", "H"};
  const int widths[] = {100, 50, 60, 60, 40, 40, 40, 40};
  ASSERT_EQ(list->columnCount(), 8);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(list->headerItem()->text(c), columns[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]) << columns[c];
  }
  EXPECT_EQ(list->geometry(), QRect(8, 40, 521, 535));
  TImage32* preview = Control<TImage32>(w, "I32Image");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->geometry(), QRect(544, 40, 305, 249));
  EXPECT_TRUE(preview->Bitmap().Empty());
  TProgressBar* progress = Control<TProgressBar>(w, "ProgressBar1");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->geometry(), QRect(8, 581, 846, 17));
  EXPECT_EQ(progress->Position(), 0);
  EXPECT_EQ(progress->Max(), 100);

  EXPECT_EQ(w.CurrentItem, nullptr);
  EXPECT_EQ(w.MouseIsDown, 0);
  EXPECT_EQ(std::vector<int>({w.RegionX, w.RegionY, w.RegionWidth, w.RegionHeight}),
            std::vector<int>({0, 0, 0, 0}));

  // Every control lies inside the client area, clear of the others.
  const QList<QWidget*> controls = w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // QRect counts whole pixels, so neighbours that only touch do not intersect: the list ends at
  // pixel 8 + 521 - 1 = 528, short of the preview at 544.
  for (QWidget* a : controls) {
    EXPECT_TRUE(w.rect().contains(a->geometry())) << a->objectName().toStdString();
    for (QWidget* b : controls) {
      if (a != b) {
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << a->objectName().toStdString() << " overlaps " << b->objectName().toStdString();
      }
    }
  }
}

TEST(Window, TabOrderFollowsTheForm) {
  WindowDriver d;
  const char* order[] = {"BOpen", "BSave", "BClear", "BMoveUp", "BMoveDown", "BClone", "BRemove",
                         "LVImageList", "EDelay", "BDelayMsec", "BDelayFps", "CBAll",
                         "EOffsetX", "EOffsetY", "EIncrementX", "EIncrementY", "BOffset",
                         "BDisposeNone", "BDisposePrevious", "BDisposeBackground",
                         "BBlendSource", "BBlendOver", "ELossy", "CBLossy", "BOptimize",
                         "CBSelectedImage", "CBSelectedRegion", "ELoop", "ECompressionLevel"};
  // The chain of the controls that take the focus by Tab, from BOpen round once.
  std::vector<std::string> chain;
  QWidget* w = d.W.BOpen;
  // Qt's focus chain is a ring, so the walk comes back to BOpen and stops there; the test comes
  // last in the loop because the walk also starts there.
  do {
    // The ring also holds widgets that Tab skips, such as labels, and inner parts of controls,
    // such as the list's viewport. The parent test keeps only the form's own controls.
    if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(&d.W) && w->parentWidget() == &d.W) {
      chain.push_back(w->objectName().toStdString());
    }
    w = w->nextInFocusChain();
  } while (w != d.W.BOpen);
  EXPECT_EQ(chain, std::vector<std::string>(std::begin(order), std::end(order)));
}

TEST(Window, DialogsStartInTheProgramsFolder) {
  WindowDriver d;
  const std::string folder = QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString();
  std::optional<driver::FileDialogSeen> seen;
  // An empty list cancels the dialog, so its settings can be read without adding a row.
  EXPECT_FALSE(d.Open({}, &seen));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Directory, folder);
  EXPECT_FALSE(seen->Native);
  EXPECT_EQ(seen->FileMode, QFileDialog::ExistingFiles);
  EXPECT_EQ(seen->ShownFilters,
            (std::vector<std::string>{"Bitmap (*.bmp)", "PNG (*.png)", "JPEG (*.jpg, *.jpeg)",
                                      "All Supported Files", "All Files"}));
  EXPECT_EQ(seen->ShownFilter, "All Supported Files");
  // The list shows this filter without its patterns, but the filter itself still carries them.
  EXPECT_EQ(seen->NameFilters[3].toStdString(), "All Supported Files (*.bmp *.png *.jpg *.jpeg)");
  EXPECT_EQ(d.RowCount(), 0);

  driver::FileDialogAnswer save({});
  // Runs the dialog itself rather than clicking Save, so the check does not depend on having
  // frames to save. A cancelled Execute returns false.
  EXPECT_FALSE(d.W.SaveDialog1->Execute());
  ASSERT_TRUE(save.Seen());
  EXPECT_EQ(save.Seen()->Directory, folder);
  EXPECT_EQ(save.Seen()->DefaultSuffix, "png");
  EXPECT_TRUE(save.Seen()->ConfirmOverwrite);
  EXPECT_EQ(save.Seen()->ShownFilters, (std::vector<std::string>{"PNG (*.png)", "All Files"}));
  EXPECT_EQ(save.Seen()->ShownFilter, "PNG (*.png)");
}

TEST(Window, AnErrorShowsOneBoxAndTheWindowStaysUsable) {
  WindowDriver d;
  testimages::Folder f;
  const auto good = f.Bmp("good.bmp", 4, 3);
  const std::string bad = f.Path("bad.bmp");
  // Starts with the BMP signature but holds only 29 bytes, fewer than the 54 header bytes
  // WriteBmp24 puts before the pixels. The temporary stream closes at the end of the statement, so
  // the text is on disk before the open.
  std::ofstream(bad) << "BM but nothing a bitmap needs";
  const auto after = f.Bmp("after.bmp", 2, 2);

  std::optional<driver::ErrorBox> box;
  // The driver's Open returns only the error's text, so the dialog is answered here and
  // ClickForError hands back the whole box.
  driver::FileDialogAnswer dialog({good, bad, after});
  EXPECT_EQ(d.ClickForError(d.W.BOpen, &box), "Bitmap image is not valid.");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Title, "Tollivex");
  EXPECT_EQ(box->Icon, QMessageBox::Critical);
  // The file before the bad one stays, the bad one and those after it are not added, the
  // bracket is closed and the progress bar stays where it stood.
  ASSERT_EQ(d.RowCount(), 1);
  EXPECT_EQ(d.Row(0)[0], "good.bmp");
  EXPECT_EQ(d.W.LVImageList->UpdateCount(), 0);
  EXPECT_TRUE(d.W.LVImageList->updatesEnabled());
  // Position counts the one file added, Max the three chosen.
  EXPECT_EQ(d.W.ProgressBar1->Position(), 1);
  EXPECT_EQ(d.W.ProgressBar1->Max(), 3);

  EXPECT_FALSE(d.Open({after}));
  ASSERT_EQ(d.RowCount(), 2);
  EXPECT_EQ(d.Row(1)[0], "after.bmp");
  d.ClickRow(1);
  EXPECT_EQ(d.CurrentRow(), 1);
  EXPECT_EQ(d.Preview().Width(), 2);
}

TEST(Window, ClosingWithFramesAsksNothing) {
  WindowDriver d;
  testimages::Folder f;
  EXPECT_FALSE(d.Open({f.Bmp("a.bmp", 2, 2), f.Bmp("b.bmp", 3, 3)}));
  d.ClickRow(1);
  // close() returns true only when the window accepts the event. A question box would block here
  // until the watchdog closed it and failed the test.
  EXPECT_TRUE(d.W.close());
  EXPECT_FALSE(d.W.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
