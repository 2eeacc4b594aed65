// File streams open regular files only, and find that out without waiting on anything.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "StuckPipe.h"
#include "ToolFixture.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {

using testtools::ScratchDir;

// The message TFileStream raised for `path` in `mode`; empty when it opened.
std::string Refusal(const std::string& path, unsigned mode) {
  try {
    TFileStream stream(path, mode);
    return "";
  } catch (const EFOpenError& e) {
    return e.Message();
  }
}

TEST(FileStream, RefusesAnythingButARegularFile) {
  ScratchDir dir;
  const std::string folder = dir / "shots.png";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  StuckPipe pipe(dir / "frame.png");
  ASSERT_TRUE(pipe.Made());
  const std::string link = dir / "link.png";
  ASSERT_EQ(::symlink(pipe.Path().c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    unsigned mode;
    int err;
  };
  const Case cases[] = {
      {dir / "missing.png", fmOpenRead, ENOENT},
      {folder, fmOpenRead, EISDIR},
      {folder, fmCreate, EISDIR},
      {pipe.Path(), fmOpenRead, ENOTSUP},
      {link, fmOpenRead, ENOTSUP},
      // Writing into a pipe that nobody reads: the system refuses at once.
      {pipe.Path(), fmCreate, ENXIO},
      {"/dev/null", fmOpenRead, ENOTSUP},
      {"/dev/zero", fmOpenRead, ENOTSUP},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal(c.path, c.mode), CannotOpenMessage(c.path, c.err)) << c.path;
  }
  EXPECT_EQ(CannotOpenMessage(pipe.Path(), ENOTSUP),
            "Cannot open file \"" + pipe.Path() + "\". Operation not supported");
  EXPECT_FALSE(pipe.Unblocked());
}

TEST(FileStream, ARegularFileReadsAndWritesAsUsual) {
  ScratchDir dir;
  const std::string path = dir / "frame.bin";
  {
    TFileStream out(path, fmCreate);
    out.WriteBuffer("pixels", 6);
  }
  TFileStream in(path, fmOpenRead);
  EXPECT_EQ(in.Size(), 6);
  char back[7] = {};
  in.ReadBuffer(back, 6);
  EXPECT_STREQ(back, "pixels");
  EXPECT_EQ(in.Read(back, 1), 0);
}

}  // namespace
