/*
 * Checks the buttons that write delay, dispose, blend and offset values into frames already
 * listed. Each test sets up a selection, types into the boxes, clicks, and then compares both ends
 * of the path: the text shown in the rows and the number stored in FrameInfo. The delay buttons
 * write to every row while the CBAll box is on, as it is at the start, and to the selected rows
 * when it is off. The dispose, blend and offset buttons follow the selection even with that box
 * on.
 */
#include <gtest/gtest.h>

#include "TestImages.h"
#include "WindowDriver.h"

namespace {

// Four frames, 1 to 4 pixels wide, delay 100.
struct FourFrames : ::testing::Test {
  FourFrames() {
    std::vector<std::string> paths;
    for (int k = 0; k < 4; ++k) paths.push_back(f.Bmp("f" + std::to_string(k) + ".bmp", k + 1, 2));
    EXPECT_FALSE(d.Open(paths));
  }
  // Column `c` of every row (1 delay, 2 dispose, 3 blend, 4 X, 5 Y, 6 W, 7 H).
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> texts;
    for (int i = 0; i < d.RowCount(); ++i) texts.push_back(d.Row(i)[c]);
    return texts;
  }
  // Types the four offset boxes and clicks Offset.
  void Offset(const char* x, const char* y, const char* dx, const char* dy) {
    d.Type(d.W.EOffsetX, x);
    d.Type(d.W.EOffsetY, y);
    d.Type(d.W.EIncrementX, dx);
    d.Type(d.W.EIncrementY, dy);
    d.Click(d.W.BOffset);
  }
  // Takes a pointer to a FrameInfo member, so one helper can read any 32-bit field from all rows.
  // It bypasses the row texts and shows what was really stored.
  std::vector<std::int32_t> Field(std::int32_t FrameInfo::*field) const {
    std::vector<std::int32_t> values;
    for (int i = 0; i < d.RowCount(); ++i) values.push_back(d.Frame(i).*field);
    return values;
  }
  using Texts = std::vector<std::string>;
  WindowDriver d;
  testimages::Folder f;
};

TEST_F(FourFrames, DelayButtonsTakeAPositiveNumberOnly) {
  // A frame rate becomes 1000 / n with the fraction dropped: 16 gives 62, 3 gives 333, and 1500
  // gives 0. Zero, negative numbers, words, empty text and a number with a trailing space change
  // nothing.
  const struct {
    const char* typed;
    bool fps;
    const char* delay;  // every row's delay afterwards, 1 when nothing changed
  } cases[] = {
      {"40", false, "40"},  {"$10", false, "16"}, {"$10", true, "62"}, {"30", true, "33"},
      {"3", true, "333"},   {"1500", true, "0"},  {"0", false, "1"},   {"0", true, "1"},
      {"-5", false, "1"},   {"-5", true, "1"},    {"word", false, "1"}, {"word", true, "1"},
      {"7 ", false, "1"},   {"7 ", true, "1"},    {"", false, "1"},     {"", true, "1"},
  };
  for (const auto& c : cases) {
    // 1000 fps leaves 1 behind, which the cases that change nothing must keep.
    d.Type(d.W.EDelay, "1000");
    d.Click(d.W.BDelayFps);
    d.Type(d.W.EDelay, c.typed);
    d.Click(c.fps ? d.W.BDelayFps : d.W.BDelayMsec);
    EXPECT_EQ(Column(1), Texts(4, c.delay)) << '"' << c.typed << "\" " << (c.fps ? "fps" : "msec");
  }
  // The last case changes nothing, so the records must still hold the 1 that its 1000 fps click
  // stored.
  EXPECT_EQ(Field(&FrameInfo::Delay), std::vector<std::int32_t>(4, 1));
}

TEST_F(FourFrames, DelayGoesToTheSelectedRowsWhenAllIsOff) {
  // This selection has no effect on the first click, because CBAll is still on and all four rows
  // take 40.
  d.SelectRows({1, 3});
  d.Type(d.W.EDelay, "40");
  d.Click(d.W.BDelayMsec);
  EXPECT_EQ(Column(1), (Texts{"40", "40", "40", "40"}));
  d.SetChecked(d.W.CBAll, false);
  // 25 fps works out to 1000 / 25 = 40, the delay the rows already have, so no text changes. The 7
  // typed next is what shows that only rows 1 and 3 are written.
  d.Type(d.W.EDelay, "25");
  d.Click(d.W.BDelayFps);
  EXPECT_EQ(Column(1), (Texts{"40", "40", "40", "40"}));
  d.Type(d.W.EDelay, "7");
  d.Click(d.W.BDelayMsec);
  EXPECT_EQ(Column(1), (Texts{"40", "7", "40", "7"}));
  EXPECT_EQ(d.SelectedRows(), (std::vector<int>{1, 3}));
}

TEST_F(FourFrames, DisposeAndBlendGoToTheSelectedRowsOnly) {
  // No row is selected, so these clicks must do nothing, even though CBAll is on.
  for (QPushButton* b : {d.W.BDisposeBackground, d.W.BBlendOver}) d.Click(b);
  EXPECT_EQ(Column(2), (Texts{"None", "None", "None", "None"}));
  EXPECT_EQ(Column(3), (Texts{"Source", "Source", "Source", "Source"}));
  d.SelectRows({1, 3});
  const struct {
    QPushButton* button;
    int column;
    const char* text;
    std::int32_t FrameInfo::*field;
    std::int32_t value;
  } cases[] = {{d.W.BDisposeBackground, 2, "Background", &FrameInfo::Dispose, DisposeBackground},
               {d.W.BDisposePrevious, 2, "Previous", &FrameInfo::Dispose, DisposePrevious},
               {d.W.BBlendOver, 3, "Over", &FrameInfo::Blend, BlendOver}};
  // The cases run in order on the same rows, so Previous replaces the Background set just before
  // it and is what remains after the loop.
  for (const auto& c : cases) {
    d.Click(c.button);
    EXPECT_EQ(Column(c.column)[1], c.text);
    EXPECT_EQ(Column(c.column)[3], c.text);
    EXPECT_EQ(Field(c.field)[3], c.value);
  }
  EXPECT_EQ(Column(2), (Texts{"None", "Previous", "None", "Previous"}));
  // The click narrows the selection to row 3. Row 1 therefore keeps Previous and Over while row 3
  // goes back to None and Source.
  d.ClickRow(3);
  d.Click(d.W.BDisposeNone);
  d.Click(d.W.BBlendSource);
  EXPECT_EQ(Column(2), (Texts{"None", "Previous", "None", "None"}));
  EXPECT_EQ(Column(3), (Texts{"Source", "Over", "Source", "Source"}));
}

TEST_F(FourFrames, OffsetWalksTheSelectedRows) {
  d.ClickRow(1);
  // Gives row 1 an offset of its own, so the later clicks can be seen to pass it by.
  Offset("7", "8", "", "");
  d.SelectRows({0, 2, 3});
  // The increment counts selected rows, not row numbers: rows 0, 2 and 3 get 10, 10 + 5 and 10 +
  // 10. Counting by row number would give row 2 an X of 20.
  Offset("10", "0", "5", "0");
  EXPECT_EQ(Column(4), (Texts{"10", "7", "15", "20"}));
  EXPECT_EQ(Column(5), (Texts{"0", "8", "0", "0"}));
  EXPECT_EQ(Column(6), (Texts{"1", "2", "3", "4"}));
  EXPECT_EQ(d.SelectedRows(), (std::vector<int>{0, 2, 3}));

  // Empty boxes count as 0, for the start and the increment alike, so the selected rows return to
  // the origin.
  Offset("", "", "", "");
  EXPECT_EQ(Column(4), (Texts{"0", "7", "0", "0"}));
  EXPECT_EQ(Column(5), (Texts{"0", "8", "0", "0"}));
}

TEST_F(FourFrames, OffsetSumsWrapAround) {
  d.SelectRows({0, 1, 2});
  // Sums wrap at 32 bits. X goes from 2147483647 to -2147483648 and then -2147483647. For Y,
  // -2147483648 - 2147483647 is -4294967295, which wraps to 1, and the next step gives
  // -2147483646. Row 3 is not selected and stays at 0.
  Offset("2147483647", "-2147483648", "1", "-$7FFFFFFF");
  EXPECT_EQ(Column(4), (Texts{"2147483647", "-2147483648", "-2147483647", "0"}));
  EXPECT_EQ(Column(5), (Texts{"-2147483648", "1", "-2147483646", "0"}));
}

}  // namespace
