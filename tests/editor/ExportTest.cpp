/*
 * Tests the placement, pixel conversion and saving of frames as an animated PNG. The fixture
 * writes BMP files into its folder and keeps one record per frame; tests alter those records and
 * hand them to SaveAnimation as a list of pointers. The saved file is then judged by readers other
 * than the export code: Pillow for the composed canvases, libpng for the plain image, and a chunk
 * parser for the raw frame heads. Compose and Cut work out the expected pixels from the same
 * picture functions that filled the frames. Failure cases spoil the input first, then list the
 * folder before and after the save.
 */
#include "editor/Export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../apng/PngChunks.h"
#include "TestImages.h"
#include "platform/Exception.h"

namespace {

using pngcheck::Be16;
using pngcheck::Be32;

// Each channel wraps at 8 bits instead of saturating, so callers may pass growing values: 300
// becomes 44. The alpha byte is fixed at 255.
TColor32 Opaque(int r, int g, int b) {
  return 0xFF000000u | (static_cast<TColor32>(r & 255) << 16) |
         (static_cast<TColor32>(g & 255) << 8) | static_cast<TColor32>(b & 255);
}

// Distinct opaque colours per picture and place, so that a shifted source shows.
std::function<TColor32(int, int)> Pattern(int seed) {
  // Pattern(1) at (2, 3) gives red 2 * 9 + 1 = 19, green 3 * 7 + 3 = 24 and blue (2 ^ 3) * 5 = 5.
  return [seed](int x, int y) { return Opaque(x * 9 + seed, y * 7 + seed * 3, (x ^ y) * 5); };
}

class ExportTest : public ::testing::Test {
 public:
  // Public because the setup functions in kFailures are plain lambdas, not members, and call it
  // through an ExportTest reference.
  std::string Path(const std::string& name) const { return folder_.Path(name); }

 protected:
  // A record as Open makes it, from a BMP written here.
  FrameInfo& FileFrame(const std::string& name, int w, int h, int seed) {
    // Records live behind unique_ptr so that a reference returned here stays valid when records_
    // grows: the tests keep hold of one frame while adding the next.
    auto f = std::make_unique<FrameInfo>();
    f->Filename = folder_.Bmp(name, w, h, Pattern(seed));
    f->Delay = 100;
    f->W = w;
    f->H = h;
    records_.push_back(std::move(f));
    return *records_.back();
  }

  // An optimized record: its own file still names the picture it came from.
  FrameInfo& OptimizedFrame(const std::string& name, int w, int h,
                            const std::function<TColor32(int, int)>& diff) {
    // The file gets the colours of seed 50, unlike the difference picture, so a save that read the
    // file in place of DiffBitmap would show wrong pixels.
    FrameInfo& f = FileFrame(name, w, h, 50);
    f.Optimized = true;
    // DiffBitmap covers the whole picture. A test that wants a smaller written part narrows X, Y,
    // W and H afterwards, and those then index into this bitmap.
    f.DiffBitmap->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) f.DiffBitmap->Pixel(x, y) = diff(x, y);
    }
    return f;
  }

  // The pointers are borrowed from records_ and follow the order in which frames were added; the
  // first one sets the canvas. Call it again after adding a frame.
  std::vector<const FrameInfo*> Frames() const {
    std::vector<const FrameInfo*> v;
    for (const auto& r : records_) v.push_back(r.get());
    return v;
  }

  testimages::Folder folder_;
  std::vector<std::unique_ptr<FrameInfo>> records_;
};

// ---- placement -------------------------------------------------------------------------

TEST(PlaceFrame, ClipsFramesFromFilesAndKeepsOptimizedOnes) {
  // The expected values stand in the order X, Y, Width, Height, SourceX, SourceY.
  struct Case {
    bool optimized;
    std::int32_t x, y, w, h;
    FramePlacement expect;
  };
  // Canvas 200 x 100.
  const Case cases[] = {
      {false, -30, 0, 100, 100, {0, 0, 70, 100, 30, 0}},
      {false, 150, 0, 100, 100, {150, 0, 50, 100, 0, 0}},
      {false, -30, 0, 300, 100, {0, 0, 200, 100, 30, 0}},
      {false, 20, -40, 100, 100, {20, 0, 100, 60, 0, 40}},
      {false, 5, 0, 200, 100, {5, 0, 195, 100, 0, 0}},
      {true, 10, 20, 30, 40, {10, 20, 30, 40, 10, 20}},
      {true, -5, 0, 30, 40, {-5, 0, 30, 40, -5, 0}},
  };
  // In the first row 30 of 100 columns hang off the left, so 70 remain, read from source column
  // 30. In the third, 300 - 30 = 270 columns remain and the canvas cuts them to 200. For optimized
  // frames the source position equals the canvas position, and a negative X passes through
  // unclipped.
  for (const Case& c : cases) {
    FrameInfo f;
    f.Optimized = c.optimized;
    f.X = c.x;
    f.Y = c.y;
    f.W = c.w;
    f.H = c.h;
    const FramePlacement p = PlaceFrame(f, 200, 100);
    SCOPED_TRACE(testing::Message() << "X " << c.x << " Y " << c.y << " W " << c.w);
    EXPECT_EQ(p.X, c.expect.X);
    EXPECT_EQ(p.Y, c.expect.Y);
    EXPECT_EQ(p.Width, c.expect.Width);
    EXPECT_EQ(p.Height, c.expect.Height);
    EXPECT_EQ(p.SourceX, c.expect.SourceX);
    EXPECT_EQ(p.SourceY, c.expect.SourceY);
  }
}

// X 200 starts just past the last column, 199, and -100 + 100 ends exactly at column 0. INT32_MAX
// + INT32_MAX does not fit 32 bits, so a right edge computed in that width would overflow. The
// test accepts a zero or a negative width as empty.
TEST(PlaceFrame, FramesOffTheCanvasComeOutEmpty) {
  struct Case {
    std::int32_t x, w;
  };
  for (const Case c : {Case{200, 100}, Case{-100, 100}, Case{INT32_MIN, INT32_MAX},
                       Case{INT32_MAX, INT32_MAX}, Case{1000, 5}}) {
    FrameInfo f;
    f.X = c.x;
    f.W = c.w;
    f.H = 10;
    EXPECT_LE(PlaceFrame(f, 200, 100).Width, 0) << c.x << " " << c.w;
  }
}

// ---- pixels ------------------------------------------------------------------------------

// Every count up to a few vectors' worth, from an odd start, so that the vector steps, the
// pixels after them and the byte after the last pixel all show.
TEST(ArgbToRgba, StoresRedGreenBlueAlphaAndNothingPastTheEnd) {
  // The four bytes advance by 1, 3, 5 and 7 per word, and none carries into its neighbour: the
  // fastest ends at 0x10 + 19 * 7 = 149. Swapped channels or skipped words therefore give
  // different bytes.
  std::vector<TColor32> words;
  for (TColor32 k = 0; k < 20; ++k) words.push_back(0x80402010u + k * 0x01030507u);
  for (std::size_t count = 0; count <= 13; ++count) {
    // One byte more than the pixels need; it must still hold 0xAB after the call, also when count
    // is 0.
    std::vector<std::uint8_t> out(4 * count + 1, 0xAB);
    ArgbToRgba(words.data() + 1, count, out.data());
    for (std::size_t k = 0; k < count; ++k) {
      const TColor32 w = words[k + 1];
      const std::vector<std::uint8_t> expect = {
          static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 24)};
      EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 4 * k, out.begin() + 4 * k + 4), expect)
          << "pixel " << k << " of " << count;
    }
    EXPECT_EQ(out.back(), 0xAB) << count;
  }
}

// ---- the saved file, read by others ---------------------------------------------------

// What a viewer shows after each frame: the canvas starts transparent black; a frame is
// drawn over its rectangle (Source replaces, Over keeps what its fully transparent pixels
// cover); then its area is cleared (Background) or put back as it was before it (Previous).
struct Expected {
  // The rectangle is in canvas coordinates and must lie inside the canvas, since Compose does not
  // clip. The rows in rgba follow each other without padding.
  int x, y, w, h, dispose, blend;
  std::vector<std::uint8_t> rgba;  // w * h pixels
};

std::vector<std::vector<std::uint8_t>> Compose(int cw, int ch, const std::vector<Expected>& fs) {
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(cw) * ch * 4, 0);
  std::vector<std::vector<std::uint8_t>> shown;
  for (const Expected& f : fs) {
    // Taken before the frame is drawn, because DisposePrevious has to bring back what the frame
    // covered.
    const std::vector<std::uint8_t> before = canvas;
    for (int j = 0; j < f.h; ++j) {
      for (int k = 0; k < f.w; ++k) {
        const std::uint8_t* s = &f.rgba[(static_cast<std::size_t>(j) * f.w + k) * 4];
        std::uint8_t* d = &canvas[(static_cast<std::size_t>(f.y + j) * cw + f.x + k) * 4];
        // Over is used here only with alpha 0 or 255, where every reader agrees exactly.
        if (f.blend == BlendOver && s[3] == 0) continue;
        std::copy(s, s + 4, d);
      }
    }
    // Recorded before disposal: a viewer sees the frame itself, and the clearing or restoring
    // becomes visible with the next frame.
    shown.push_back(canvas);
    if (f.dispose == DisposeBackground) {
      for (int j = 0; j < f.h; ++j) {
        std::fill_n(&canvas[(static_cast<std::size_t>(f.y + j) * cw + f.x) * 4], f.w * 4, 0);
      }
    } else if (f.dispose == DisposePrevious) {
      canvas = before;
    }
  }
  return shown;
}

// The RGBA bytes of a rectangle of a 32-bit picture.
std::vector<std::uint8_t> Cut(const std::function<TColor32(int, int)>& picture, int x, int y,
                              int w, int h) {
  // x and y count in the source picture, not on the canvas. The two differ for a clipped file
  // frame: the third frame below lies at canvas (0, 15) but is cut from (10, 0).
  std::vector<std::uint8_t> out;
  for (int j = 0; j < h; ++j) {
    for (int k = 0; k < w; ++k) {
      const TColor32 c = picture(x + k, y + j);
      out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)});
    }
  }
  return out;
}

// Four frames together cover both kinds of source, three dispose operations and both blend modes,
// with each frame's disposal showing in the canvas of the one after it.
TEST_F(ExportTest, SavedAnimationReadsBackAsItsFramesDescribe) {
  // Canvas 40 x 30 from the first file.
  FileFrame("first.bmp", 40, 30, 1);
  // An optimized frame: transparent where nothing changed, drawn Over, cleared after.
  const auto diff1 = [](int x, int y) { return (x + y) % 3 == 0 ? 0u : Opaque(200, x, y); };
  FrameInfo& f1 = OptimizedFrame("second.bmp", 40, 30, diff1);
  // Only this part of the 40 x 30 difference picture is written, so the pixels must come from its
  // column 10 and row 5 onward.
  f1.X = 10, f1.Y = 5, f1.W = 20, f1.H = 15;
  f1.Blend = BlendOver;
  f1.Dispose = DisposeBackground;
  f1.Delay = 33;
  // A frame from a file hanging off the left: clipped to 20 x 15 at (0, 15), from column 10.
  FrameInfo& f2 = FileFrame("third.bmp", 30, 20, 7);
  f2.X = -10, f2.Y = 15;
  f2.Dispose = DisposePrevious;
  f2.Delay = 0;
  // Straight partial alpha, written as it stands.
  const auto diff3 = [](int x, int y) { return x == 6 && y == 7 ? 0x80FF4020u : 0x40102030u; };
  FrameInfo& f3 = OptimizedFrame("fourth.bmp", 40, 30, diff3);
  f3.X = 5, f3.Y = 5, f3.W = 4, f3.H = 4;
  f3.Delay = 1234;

  int started = 0, written = 0;
  // The first callback receives the number of frames, the second runs once per frame written.
  const SaveProgress progress{[&](int n) { started = n; }, [&] { ++written; }};
  SaveAnimation(Path("out.png"), Frames(), 6, 3, progress);
  EXPECT_EQ(started, 4);
  EXPECT_EQ(written, 4);

  const std::vector<Expected> expected = {
      {0, 0, 40, 30, DisposeNone, BlendSource, Cut(Pattern(1), 0, 0, 40, 30)},
      {10, 5, 20, 15, DisposeBackground, BlendOver, Cut(diff1, 10, 5, 20, 15)},
      {0, 15, 20, 15, DisposePrevious, BlendSource, Cut(Pattern(7), 10, 0, 20, 15)},
      {5, 5, 4, 4, DisposeNone, BlendSource, Cut(diff3, 5, 5, 4, 4)},
  };
  const auto shown = Compose(40, 30, expected);

  const auto pillow = pngcheck::ReadWithPillow(Path("out.png"));
  ASSERT_TRUE(pillow.ok);
  EXPECT_EQ(pillow.frames, 4);
  EXPECT_EQ(pillow.loop, 3);
  EXPECT_EQ(pillow.durations, (std::vector<double>{100, 33, 0, 1234}));
  ASSERT_EQ(pillow.canvases.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pillow.canvases[i], shown[i]) << "frame " << i;
  // Byte (7 * 40 + 6) * 4 = 1144 is the pixel at (6, 7), inside the last frame's rectangle. Its
  // word 0x80FF4020 must come out as 255, 64, 32, 128, with the colour not multiplied by the
  // alpha.
  const std::uint8_t* example = &pillow.canvases[3][(7 * 40 + 6) * 4];
  EXPECT_EQ(std::vector<std::uint8_t>(example, example + 4),
            (std::vector<std::uint8_t>{255, 64, 32, 128}));

  const auto file = pngcheck::ReadFileBytes(Path("out.png"));
  const auto decoded = pngcheck::DecodeWithLibpng(file);
  ASSERT_TRUE(decoded.ok) << decoded.message;
  EXPECT_FALSE(decoded.warned) << decoded.message;
  // Stock libpng does not animate: it decodes the IDAT image, which here is the first frame.
  EXPECT_EQ(decoded.rgba, shown[0]);

  // The frame heads carry the rectangles, the delay fractions and the operations.
  std::string problem;
  const auto chunks = pngcheck::ParseChunks(file, &problem);
  ASSERT_EQ(problem, "");
  struct Head {
    std::uint32_t w, h, x, y;
    std::uint16_t num, den;
    std::uint8_t dispose, blend;
  };
  // Delays are milliseconds reduced to a fraction of a second: 100/1000 is 1/10, 1234/1000 is
  // 617/500, and 33/1000 has no common divisor. A zero delay is expected as 0/2.
  const Head heads[] = {{40, 30, 0, 0, 1, 10, 0, 0},
                        {20, 15, 10, 5, 33, 1000, 1, 1},
                        {20, 15, 0, 15, 0, 2, 2, 0},
                        {4, 4, 5, 5, 617, 500, 0, 0}};
  std::size_t n = 0;
  std::string order;
  for (const auto& c : chunks) {
    order += c.type + " ";
    // The bound on n keeps a file with too many frame heads from reading past the table.
    if (c.type != "fcTL" || n >= 4) continue;
    const Head& h = heads[n++];
    // Bytes 0 to 3 of an fcTL hold the sequence number, so the width starts at byte 4.
    EXPECT_EQ(Be32(&c.data[4]), h.w);
    EXPECT_EQ(Be32(&c.data[8]), h.h);
    EXPECT_EQ(Be32(&c.data[12]), h.x);
    EXPECT_EQ(Be32(&c.data[16]), h.y);
    EXPECT_EQ(Be16(&c.data[20]), h.num);
    EXPECT_EQ(Be16(&c.data[22]), h.den);
    EXPECT_EQ(c.data[24], h.dispose);
    EXPECT_EQ(c.data[25], h.blend);
  }
  // This also proves that there were four fcTL chunks; with fewer, the loop above would have
  // compared less without failing.
  EXPECT_EQ(order, "IHDR acTL fcTL IDAT fcTL fdAT fcTL fdAT fcTL fdAT IEND ");
}

// ---- failures ----------------------------------------------------------------------------

struct Failure {
  const char* name;
  // Changes the two-frame list (a 20 x 10 first frame, a 10 x 10 second one) or the output.
  std::function<void(ExportTest&, FrameInfo&, FrameInfo&, std::string& path, int& level,
                     int& loop)>
      setup;
  std::string message;  // a prefix of it
};

class ExportFailure : public ExportTest, public ::testing::WithParamInterface<Failure> {};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

// Sorted because directory_iterator gives no fixed order. Names alone are compared, not contents.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(ExportFailure, EndsWithItsMessageAndLeavesTheFolderAsItWas) {
  const Failure& c = GetParam();
  FrameInfo& a = FileFrame("a.bmp", 20, 10, 1);
  FrameInfo& b = FileFrame("b.bmp", 10, 10, 2);
  std::string path = Path("out.png");
  int level = 6, loop = 0;
  // Runs before the listing below, so a pipe it creates or a file it removes counts as part of the
  // folder's earlier state.
  c.setup(*this, a, b, path, level, loop);
  const auto before = Listing(Path(""));
  try {
    SaveAnimation(path, Frames(), level, loop, {});
    ADD_FAILURE() << "saved";
  } catch (const Exception& e) {
    // substr cuts the message to the expected length, which lets a case give just the start of a
    // text that goes on with a file name.
    EXPECT_EQ(e.Message().substr(0, c.message.size()), c.message);
  }
  // No half-written target, and nothing written beside it.
  EXPECT_EQ(Listing(Path("")), before);
}

const Failure kFailures[] = {
    {"FolderMissing",
     [](ExportTest& t, FrameInfo&, FrameInfo&, std::string& path, int&, int&) {
       path = t.Path("no/such/folder/out.png");
     },
     kCannotOpenOutput},
    {"TargetIsAFolder",
     [](ExportTest& t, FrameInfo&, FrameInfo&, std::string& path, int&, int&) {
       path = t.Path("");
     },
     kCannotOpenOutput},
    {"TargetIsAPipeNobodyReads",
     [](ExportTest& t, FrameInfo&, FrameInfo&, std::string& path, int&, int&) {
       // Waiting for a reader would hold the window for good.
       path = t.Path("pipe.png");
       // An ASSERT here leaves the lambda alone; the test body would still go on to the save.
       ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
     },
     kCannotOpenOutput},
    {"LevelTen", [](ExportTest&, FrameInfo&, FrameInfo&, std::string&, int& level,
                    int&) { level = 10; },
     kWriteFailed},
    {"NegativeLoop",
     [](ExportTest&, FrameInfo&, FrameInfo&, std::string&, int&, int& loop) { loop = -1; },
     kWriteFailed},
    {"FirstFrameOffset",
     [](ExportTest&, FrameInfo& a, FrameInfo&, std::string&, int&, int&) { a.X = 5; },
     kWriteFailed},
    {"LaterFrameRightOfTheCanvas",
     [](ExportTest&, FrameInfo&, FrameInfo& b, std::string&, int&, int&) { b.X = 20; },
     kWriteFailed},
    {"LaterFrameLeftOfTheCanvas",
     [](ExportTest&, FrameInfo&, FrameInfo& b, std::string&, int&, int&) { b.X = -10; },
     kWriteFailed},
    {"LaterFrameBelowTheCanvas",
     [](ExportTest&, FrameInfo&, FrameInfo& b, std::string&, int&, int&) { b.Y = 10; },
     kWriteFailed},
    {"OptimizedFrameLeavesItsPicture",
     [](ExportTest&, FrameInfo&, FrameInfo& b, std::string&, int&, int&) {
       // Moved by an Offset command after the optimizer: 5 columns lie past the picture.
       b.Optimized = true;
       // The canvas is 20 columns wide, so columns 5 to 14 fit on it. What must refuse the frame
       // is the check against its own 10-column picture.
       b.DiffBitmap->SetSize(10, 10);
       b.X = 5;
     },
     kWriteFailed},
    {"FileNowHoldsASmallerPicture",
     [](ExportTest&, FrameInfo&, FrameInfo& b, std::string&, int&, int&) {
       // The record still says 10 x 10, as it did when the frame was added, while the file now
       // holds 4 x 4.
       testimages::WriteBmp24(b.Filename, 4, 4, Pattern(3));
     },
     kWriteFailed},
    {"FirstFileHasAnUnknownExtension",
     [](ExportTest&, FrameInfo& a, FrameInfo&, std::string&, int&, int&) {
       // No file has this new name either, yet the expected text is "Cannot read" and not "Cannot
       // open": the extension is judged before the file is opened.
       a.Filename += ".gif";
     },
     "Cannot read file \""},
    {"FrameFileMissing",
     [](ExportTest&, FrameInfo&, FrameInfo& b, std::string&, int&, int&) {
       std::filesystem::remove(b.Filename);
     },
     "Cannot open file \""},
    {"DiskFullAtTheEnd",
     // Everything fits the stream's buffer: the loss shows only when the file closes.
     [](ExportTest&, FrameInfo&, FrameInfo&, std::string& path, int&, int&) {
       // Linux accepts opening this device and fails writes to it with "no space left". It lies
       // outside the test folder, whose listing must stay the same.
       path = "/dev/full";
     },
     kWriteFailed},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExportFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportTest, AFailedSaveLeavesTheOldFileWhole) {
  FileFrame("a.bmp", 8, 8, 1);
  SaveAnimation(Path("out.png"), Frames(), 6, 0, {});
  const auto old = pngcheck::ReadFileBytes(Path("out.png"));
  // A refused play count fails once the file's start is written.
  EXPECT_THROW(SaveAnimation(Path("out.png"), Frames(), 6, -1, {}), Exception);
  EXPECT_EQ(pngcheck::ReadFileBytes(Path("out.png")), old);
  // The exact listing also rules out a leftover temporary file.
  EXPECT_EQ(Listing(Path("")), (std::vector<std::string>{"a.bmp", "out.png"}));
}

TEST_F(ExportTest, ReplacingKeepsTheFilesModeAndTheLinkToIt) {
  FileFrame("a.bmp", 8, 8, 1);
  namespace fs = std::filesystem;
  SaveAnimation(Path("out.png"), Frames(), 6, 0, {});
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
  // that did not carry the mode over would show.
  fs::permissions(Path("out.png"), fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read);
  fs::create_symlink(Path("out.png"), Path("link.png"));
  // A second frame makes the new file tell itself apart from the old one by its frame count.
  FileFrame("b.bmp", 8, 8, 2);
  SaveAnimation(Path("link.png"), Frames(), 6, 0, {});
  EXPECT_TRUE(fs::is_symlink(Path("link.png")));
  EXPECT_EQ(fs::status(Path("out.png")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string problem;
  const auto chunks = pngcheck::ParseChunks(pngcheck::ReadFileBytes(Path("out.png")), &problem);
  ASSERT_EQ(problem, "");
  // Chunk 1 follows IHDR, and the first four bytes of an acTL are the number of frames: 2 proves
  // that the save through the link reached the file behind it.
  EXPECT_EQ(Be32(&chunks.at(1).data[0]), 2u) << "the acTL of the new save";
  EXPECT_EQ(Listing(Path("")), (std::vector<std::string>{"a.bmp", "b.bmp", "link.png", "out.png"}));
}

TEST_F(ExportTest, UnopenableTargetWritesNothing) {
  FileFrame("a.bmp", 8, 8, 1);
  EXPECT_THROW(SaveAnimation(Path("missing/out.png"), Frames(), 6, 0, {}), Exception);
  // The save must not create the missing folder on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

}  // namespace
