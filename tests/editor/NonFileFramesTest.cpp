// A frame that names a named pipe, not a file: refused with the cannot-open message at
// once, never waited on, whether it was a pipe when opened or became one later.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "../platform/StuckPipe.h"
#include "TestImages.h"
#include "WindowDriver.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {

using testimages::Folder;

// One name for each accepted extension, so that every reader meets a pipe.
const char* const kFrameNames[] = {"frame.png", "frame.bmp", "frame.jpg", "frame.jpeg"};

TEST(NonFileFrames, TheLoaderRefusesAPipeAndKeepsTheBitmap) {
  Folder folder;
  for (const char* name : kFrameNames) {
    // Opening a pipe for reading normally blocks until something opens it for writing, so a plain
    // open here could hang the test.
    StuckPipe pipe(folder.Path(name));
    ASSERT_TRUE(pipe.Made()) << name;
    TBitmap32 bitmap;
    bitmap.SetSize(2, 1);
    bitmap.Bits()[0] = 0x12345678u;
    try {
      LoadImageFile(bitmap, pipe.Path());
      ADD_FAILURE() << name << " was read";
    } catch (const Exception& e) {
      // ENOTSUP sets this apart from a missing file, although both use the cannot-open wording.
      EXPECT_EQ(e.Message(), CannotOpenMessage(pipe.Path(), ENOTSUP)) << name;
    }
    EXPECT_EQ(bitmap.Width(), 2) << name;
    EXPECT_EQ(bitmap.Bits()[0], 0x12345678u) << name;
    EXPECT_FALSE(pipe.Unblocked()) << name;
  }
}

TEST(NonFileFrames, OpenShowsTheErrorAndAddsNoRow) {
  Folder folder;
  driver::WindowDriver d;
  for (const char* name : kFrameNames) {
    StuckPipe pipe(folder.Path(name));
    EXPECT_EQ(d.Open({pipe.Path()}), CannotOpenMessage(pipe.Path(), ENOTSUP) + ".") << name;
    EXPECT_FALSE(pipe.Unblocked()) << name;
  }
  // Checked once after the loop, as a row added by any of the failed opens would still be there.
  EXPECT_EQ(d.RowCount(), 0);
}

TEST(NonFileFrames, SaveRefusesAFrameWhoseFileBecameAPipe) {
  Folder folder;
  driver::WindowDriver d;
  const std::string first = folder.Bmp("first.bmp", 4, 3);
  const std::string second = folder.Bmp("second.bmp", 4, 3);
  ASSERT_EQ(d.Open({first, second}), std::nullopt);
  // The name has to be free first, since a pipe cannot be created over an existing file.
  ASSERT_EQ(std::remove(second.c_str()), 0);
  StuckPipe pipe(second);
  ASSERT_TRUE(pipe.Made());
  // Saving goes back to the file by name, so a frame that opened properly can still fail here. The
  // message names the second file; the first is still a normal bitmap.
  EXPECT_EQ(d.Save(folder.Path("out.png")), CannotOpenMessage(second, ENOTSUP) + ".");
  EXPECT_FALSE(pipe.Unblocked());
  // The failed save leaves both frames in the list.
  EXPECT_EQ(d.RowCount(), 2);
}

}  // namespace
