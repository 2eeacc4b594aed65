/*
 * Exercises the editor's frame list through its window: files are opened through a scripted
 * dialog, rows are clicked, and buttons then move, clone, remove or clear frames. Each step is
 * checked on both sides, as the text of the rows and as the FrameInfo behind each row, since the
 * two have to stay in the same order. The button tests start from six opened frames with distinct
 * widths, so a list of widths shows the order. Selection, current row and preview are separate
 * state, and much of the checking is about which of them an action changes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TestImages.h"
#include "WindowDriver.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(FrameList, OpenAppendsInDialogOrder) {
  WindowDriver d;
  testimages::Folder f;
  const auto c = f.Bmp("c.bmp", 3, 2);
  const auto a = f.Bmp("a.bmp", 5, 4);
  const auto b = f.Bmp("b.bmp", 1, 7);
  // Open gives back the error text the window showed, if there was one, so a false result means
  // the files loaded without a message. The names are deliberately not alphabetical: sorting would
  // put a.bmp first.
  EXPECT_FALSE(d.Open({c, a, b}));
  EXPECT_EQ(d.Rows(), (Rows{{"c.bmp", "100", "None", "Source", "0", "0", "3", "2"},
                            {"a.bmp", "100", "None", "Source", "0", "0", "5", "4"},
                            {"b.bmp", "100", "None", "Source", "0", "0", "1", "7"}}));
  EXPECT_EQ(d.Frame(1).Filename, a);
  EXPECT_FALSE(d.Frame(1).Optimized);
  // Only an optimized frame carries a difference picture; a freshly opened one has the bitmap
  // object, but with no pixels.
  EXPECT_TRUE(d.Frame(1).DiffBitmap->Empty());
  EXPECT_EQ(d.W.ProgressBar1->Position(), 3);
  EXPECT_EQ(d.W.ProgressBar1->Max(), 3);
  EXPECT_TRUE(d.SelectedRows().empty());
  EXPECT_EQ(d.W.CurrentItem, nullptr);
}

TEST(FrameList, OpenTakesTheDelayBoxForEveryFile) {
  testimages::Folder f;
  const auto a = f.Bmp("a.bmp", 2, 2);
  // The text is read as a whole number, signs included. A leading $ marks hexadecimal, so $10
  // gives 16, and a leading blank is skipped. Text that is no number falls back to 100, the delay
  // rows also get when nothing is typed.
  const struct {
    const char* typed;
    const char* delay;
  } cases[] = {{"-5", "-5"}, {"0", "0"}, {"abc", "100"}, {"$10", "16"}, {" 7", "7"}};
  for (const auto& c : cases) {
    // A new window for each case keeps the row count at 1 and stops one typed delay from reaching
    // the next.
    WindowDriver d;
    d.Type(d.W.EDelay, c.typed);
    EXPECT_FALSE(d.Open({a}));
    ASSERT_EQ(d.RowCount(), 1);
    EXPECT_EQ(d.Row(0)[1], c.delay) << c.typed;
  }
}

TEST(FrameList, NamesAreReadWhateverTheirCaseAndAnUnknownExtensionStopsOpen) {
  WindowDriver d;
  testimages::Folder f;
  // As the dialog's "All Supported Files" offers them, and a GIF chosen with "All Files".
  const std::string camera = f.Path("CAMERA.JPG"), upper = f.Path("UPPER.PNG"),
                    gif = f.Path("anim.gif");
  for (const std::string& command :
       {"convert -size 5x4 xc:red " + camera, "convert -size 6x3 xc:blue PNG24:" + upper,
        "convert -size 2x2 xc:red " + gif}) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const auto wide = f.Bmp("wide.bmp", 64, 32);
  // This row comes from an earlier, separate open, so it must survive the failure below without
  // counting towards that open's progress.
  EXPECT_FALSE(d.Open({upper}));
  // after.bmp is a good file placed behind the refused one. Its absence from the rows shows that
  // the loop stops at the GIF and does not skip past it.
  driver::FileDialogAnswer dialog({wide, camera, gif, f.Bmp("after.bmp", 2, 2)}, true,
                                 "All Files");
  EXPECT_EQ(d.ClickForError(d.W.BOpen),
            "Cannot read file \"" + gif + "\". Its name does not end in .bmp, .png, .jpg or .jpeg.");
  // The rows before the refused file stay; it and those after it are not added.
  EXPECT_EQ(d.Rows(), (Rows{{"UPPER.PNG", "100", "None", "Source", "0", "0", "6", "3"},
                            {"wide.bmp", "100", "None", "Source", "0", "0", "64", "32"},
                            {"CAMERA.JPG", "100", "None", "Source", "0", "0", "5", "4"}}));
  // Two files of this batch, wide.bmp and CAMERA.JPG, were finished before the GIF was refused.
  EXPECT_EQ(d.W.ProgressBar1->Position(), 2);
}

TEST(FrameList, CancelledOpenChangesNothing) {
  WindowDriver d;
  testimages::Folder f;
  EXPECT_FALSE(d.Open({f.Bmp("a.bmp", 2, 2)}));
  d.ClickRow(0);
  // An empty list stands for a cancelled dialog. The progress bar keeps the 1 left by the open
  // before it, so cancelling must not reset it.
  EXPECT_FALSE(d.Open({}));
  EXPECT_EQ(d.RowCount(), 1);
  EXPECT_EQ(d.W.ProgressBar1->Position(), 1);
  // Opening more leaves the selection, the current row and the preview alone.
  EXPECT_FALSE(d.Open({f.Bmp("b.bmp", 5, 5)}));
  EXPECT_EQ(d.SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(d.CurrentRow(), 0);
  // Width 2 is a.bmp; showing the newly opened file would give 5.
  EXPECT_EQ(d.Preview().Width(), 2);
}

// Six frames told apart by their widths 1..6 (frame k is k + 1 pixels wide).
struct SixFrames : ::testing::Test {
  SixFrames() {
    std::vector<std::string> paths;
    for (int k = 0; k < 6; ++k) {
      // Multiplying the colour by k gives every frame its own shade as well, from 0x000000 to
      // 0x50A0F0 for k = 5, with no carry between channels.
      paths.push_back(f.Bmp("f" + std::to_string(k) + ".bmp", k + 1, 3, 0x102030u * k));
    }
    EXPECT_FALSE(d.Open(paths));
  }
  // Reads the widths from the frames and not from the row text, so a move that only swapped what
  // the list displays would be noticed.
  std::vector<int> Widths() const {
    std::vector<int> w;
    for (int i = 0; i < d.RowCount(); ++i) w.push_back(d.Frame(i).W);
    return w;
  }
  WindowDriver d;
  testimages::Folder f;
};

TEST_F(SixFrames, MoveUpSwapsTheCurrentFrameAndSelectsItAlone) {
  // The last row given becomes the current one, and the move acts on that row alone: frame 5
  // trades places with frame 4, while row 2 stays put and loses its selection.
  d.SelectRows({2, 5});
  ASSERT_EQ(d.CurrentRow(), 5);
  d.Click(d.W.BMoveUp);
  EXPECT_EQ(Widths(), (std::vector<int>{1, 2, 3, 4, 6, 5}));
  EXPECT_EQ(d.Row(4)[0], "f5.bmp");
  EXPECT_EQ(d.Row(5)[0], "f4.bmp");
  EXPECT_EQ(d.SelectedRows(), std::vector<int>{4});
  EXPECT_EQ(d.CurrentRow(), 4);
  EXPECT_EQ(d.Preview().Width(), 6);
  EXPECT_EQ(d.W.LVImageList->currentItem(), d.W.LVImageList->Item(4));
  // Moving on into a row that is selected already still makes it current.
  d.SelectRows({3, 4});
  d.Click(d.W.BMoveUp);
  EXPECT_EQ(Widths(), (std::vector<int>{1, 2, 3, 6, 4, 5}));
  EXPECT_EQ(d.SelectedRows(), std::vector<int>{3});
  EXPECT_EQ(d.CurrentRow(), 3);
}

TEST_F(SixFrames, MoveDownSwapsWithTheRowBelow) {
  d.ClickRow(0);
  d.Click(d.W.BMoveDown);
  // Nothing is clicked in the list between the two moves, so this one works only if the first left
  // row 1 current: 1,2,3 becomes 2,1,3 and then 2,3,1.
  d.Click(d.W.BMoveDown);
  EXPECT_EQ(Widths(), (std::vector<int>{2, 3, 1, 4, 5, 6}));
  EXPECT_EQ(d.CurrentRow(), 2);
  EXPECT_EQ(d.Preview().Width(), 1);
}

TEST_F(SixFrames, MovesPastTheEndsOrWithoutACurrentRowDoNothing) {
  const Rows before = d.Rows();
  d.Click(d.W.BMoveUp);
  d.Click(d.W.BMoveDown);
  d.Click(d.W.BClone);
  EXPECT_EQ(d.Rows(), before);
  d.ClickRow(0);
  d.Click(d.W.BMoveUp);
  d.ClickRow(5);
  d.Click(d.W.BMoveDown);
  EXPECT_EQ(d.Rows(), before);
  EXPECT_EQ(d.SelectedRows(), std::vector<int>{5});
}

TEST_F(SixFrames, CloneOfAnOptimizedFrameOwnsItsCopy) {
  // This reference is used again after the clone is inserted, so the frame must keep its address
  // when the list grows.
  FrameInfo& source = d.Frame(1);
  source.Optimized = true;
  source.DiffBitmap->SetSize(2, 3);
  // Gives all six pixels different values, from 0x01020304 up to 0x060C1218, so a partial or
  // shifted copy cannot compare equal.
  for (int i = 0; i < 6; ++i) source.DiffBitmap->Bits()[i] = 0x01020304u * (i + 1);
  // None of these values is what a newly opened frame has, so a clone built with defaults would
  // show in its row.
  source.Delay = 40;
  source.Dispose = DisposePrevious;
  source.Blend = BlendOver;
  source.X = -3;
  source.Y = 9;
  d.ClickRow(1);
  d.Click(d.W.BClone);
  ASSERT_EQ(d.RowCount(), 7);
  EXPECT_EQ(d.Row(2), (std::vector<std::string>{"f1.bmp", "40", "Previous", "Over", "-3", "9",
                                                "2", "3"}));
  const FrameInfo& clone = d.Frame(2);
  EXPECT_NE(&clone, &source);
  EXPECT_EQ(clone.Filename, source.Filename);
  EXPECT_TRUE(clone.Optimized);
  ASSERT_NE(clone.DiffBitmap.get(), source.DiffBitmap.get());
  ASSERT_EQ(clone.DiffBitmap->Width(), 2);
  ASSERT_EQ(clone.DiffBitmap->Height(), 3);
  EXPECT_TRUE(std::equal(clone.DiffBitmap->Bits(), clone.DiffBitmap->Bits() + 6,
                         source.DiffBitmap->Bits()));
  // Writing to the source after cloning proves the pixels were copied; shared storage would turn
  // the clone's first pixel to 0 too.
  source.DiffBitmap->Bits()[0] = 0;
  EXPECT_EQ(clone.DiffBitmap->Bits()[0], 0x01020304u);
  // The selection and the current row stay on the frame that was cloned.
  EXPECT_EQ(d.SelectedRows(), std::vector<int>{1});
  EXPECT_EQ(d.CurrentRow(), 1);
  // A frame that was never optimized clones with an empty picture.
  d.ClickRow(6);
  d.Click(d.W.BClone);
  EXPECT_EQ(d.Row(7), d.Row(6));
  EXPECT_TRUE(d.Frame(7).DiffBitmap->Empty());
}

TEST_F(SixFrames, RemoveTakesTheSelectedRows) {
  const Rows before = d.Rows();
  d.Click(d.W.BRemove);
  EXPECT_EQ(d.Rows(), before);

  // These rows hold widths 2, 4 and 5. Removing by the original numbers from the top would go
  // wrong: once row 1 is gone, row 3 holds width 5 and row 4 holds width 6.
  d.SelectRows({1, 3, 4});
  ASSERT_EQ(d.CurrentRow(), 4);
  d.Click(d.W.BRemove);
  EXPECT_EQ(Widths(), (std::vector<int>{1, 3, 6}));
  EXPECT_TRUE(d.SelectedRows().empty());
  EXPECT_EQ(d.W.CurrentItem, nullptr);
  EXPECT_EQ(d.Preview().Width(), 5);  // the picture stays
  // A count above zero would mean that a list update was begun and never ended.
  EXPECT_EQ(d.W.LVImageList->UpdateCount(), 0);

  d.ClickRow(0);
  // Shift extends the selection from row 0 to row 2, so this removal empties the list and the
  // buttons below have no row to work on.
  d.ClickRow(2, Qt::ShiftModifier);
  d.Click(d.W.BRemove);
  EXPECT_EQ(d.RowCount(), 0);
  EXPECT_EQ(d.W.CurrentItem, nullptr);
  d.Click(d.W.BMoveUp);
  d.Click(d.W.BMoveDown);
  d.Click(d.W.BClone);
  EXPECT_EQ(d.RowCount(), 0);
}

TEST_F(SixFrames, ClearKeepsThePictureAndTheRegionOrigin) {
  d.ClickRow(5);
  d.Drag({60, 60}, {250, 140});  // pixels (1, 1) to (4, 2) of the 6 x 3 picture
  // Makes sure there is a region to lose; without one, the zero size checked after the clear would
  // prove nothing.
  ASSERT_NE(d.W.RegionWidth, 0);
  const int x = d.W.RegionX, y = d.W.RegionY;
  d.Click(d.W.BClear);
  EXPECT_EQ(d.RowCount(), 0);
  EXPECT_EQ(d.W.CurrentItem, nullptr);
  EXPECT_EQ(d.W.RegionX, x);
  EXPECT_EQ(d.W.RegionY, y);
  EXPECT_EQ(d.W.RegionWidth, 0);
  EXPECT_EQ(d.W.RegionHeight, 0);
  EXPECT_EQ(d.Preview().Width(), 6);
  // The window goes on: new frames open into the empty list.
  EXPECT_FALSE(d.Open({f.Bmp("again.bmp", 9, 9)}));
  EXPECT_EQ(d.RowCount(), 1);
}

}  // namespace
