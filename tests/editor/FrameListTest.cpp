#include <gtest/gtest.h>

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
  EXPECT_FALSE(d.Open({c, a, b}));
  EXPECT_EQ(d.Rows(), (Rows{{"c.bmp", "100", "None", "Source", "0", "0", "3", "2"},
                            {"a.bmp", "100", "None", "Source", "0", "0", "5", "4"},
                            {"b.bmp", "100", "None", "Source", "0", "0", "1", "7"}}));
  EXPECT_EQ(d.Frame(1).Filename, a);
  EXPECT_EQ(d.W.ProgressBar1->Position(), 3);
  EXPECT_EQ(d.W.ProgressBar1->Max(), 3);
}

}  // namespace
