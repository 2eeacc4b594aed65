// Save driven through the window: rows opened from files, boxes typed into, the save dialog
// answered; the file then read by the stock libpng and by Pillow.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../apng/PngChunks.h"
#include "TestImages.h"
#include "WindowDriver.h"

namespace {

using pngcheck::Be32;
using pngcheck::Chunk;
using testimages::Folder;

// SaveExpecting compares the whole text of the box with this, so any change of wording shows.
const std::string kWriteFailedBox = "something didn't work while writing.";

std::vector<Chunk> SavedChunks(const std::string& path) {
  std::string problem;
  auto chunks = pngcheck::ParseChunks(pngcheck::ReadFileBytes(path), &problem);
  // A fatal ASSERT cannot be used in a function that returns a value. After a parse problem the
  // list is empty, and the callers' own checks fail next.
  EXPECT_EQ(problem, "") << path;
  return chunks;
}

// "IHDR acTL fcTL IDAT ...", and every sequence number checked to count on from 0.
std::string Order(const std::vector<Chunk>& chunks) {
  std::string order;
  std::uint32_t sequence = 0;
  for (const Chunk& c : chunks) {
    order += (order.empty() ? "" : " ") + c.type;
    if (c.type == "fcTL" || c.type == "fdAT") {
      // fcTL and fdAT share one counter, and IDAT carries no number. Three frames therefore count
      // fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
      EXPECT_EQ(Be32(c.data.data()), sequence++);
    }
  }
  return order;
}

const Chunk* Nth(const std::vector<Chunk>& chunks, const std::string& type, int n) {
  for (const Chunk& c : chunks) {
    // n counts from 0 and drops only on a matching type, because the type is compared first. The
    // pointer leads into the caller's vector, so that vector must stay alive and unchanged; null
    // means there are too few such chunks.
    if (c.type == type && n-- == 0) return &c;
  }
  return nullptr;
}

std::uint32_t Colour(int seed, int x, int y) {
  // The top byte stays 0, so the value compares directly with red, green and blue read back from a
  // file. Where alpha matters, the caller has to add it.
  return (static_cast<std::uint32_t>(x * 3 + seed * 40) & 255) << 16 |
         (static_cast<std::uint32_t>(y * 5 + seed) & 255) << 8 |
         (static_cast<std::uint32_t>(seed * 70) & 255);
}

// A 32-bit BMP without bit masks: the loader keeps its fourth bytes as alpha.
void WriteBmp32(const std::string& path, int w, int h, const std::vector<std::uint32_t>& argb) {
  // 54 bytes are the 14-byte file header and the 40-byte info header. Rows need no padding, since
  // four-byte pixels already end on a four-byte boundary. Fields not set below stay 0, among them
  // the compression field, which marks plain pixels.
  std::vector<std::uint8_t> f(54 + static_cast<std::size_t>(w) * h * 4, 0);
  auto put32 = [&f](std::size_t at, std::uint32_t v) {
    // BMP numbers are little-endian, so the lowest byte goes first.
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<std::uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  // A positive height is what tells a reader that the rows run bottom-up, matching the loop below.
  put32(22, static_cast<std::uint32_t>(h));
  f[26] = 1;
  f[28] = 32;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows bottom-up, each pixel blue, green, red, alpha: the word's bytes from the low end.
      put32(54 + (static_cast<std::size_t>(h - 1 - y) * w + x) * 4,
            argb[static_cast<std::size_t>(y) * w + x]);
    }
  }
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // when the function returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                              static_cast<std::streamsize>(f.size()));
}

// The window's state a failed save must leave alone: rows, and the records behind them.
struct ListState {
  std::vector<std::vector<std::string>> rows;
  // Compared by address, so a save that replaced a record with an equal copy would be noticed.
  std::vector<const FrameInfo*> records;
  bool operator==(const ListState&) const = default;
};

ListState State(const WindowDriver& d) {
  ListState s{d.Rows(), {}};
  for (int i = 0; i < d.RowCount(); ++i) s.records.push_back(&d.Frame(i));
  return s;
}

// Saves to `path` expecting the write failure's box or none; the list stays as it was
// either way. True when the file was saved.
bool SaveExpecting(WindowDriver& d, const std::string& path, bool fails) {
  // Taken before the save and compared afterwards in both outcomes, so a successful save may not
  // touch the rows either.
  const ListState before = State(d);
  const auto error = d.Save(path);
  EXPECT_EQ(State(d), before);
  EXPECT_EQ(error, fails ? std::optional<std::string>(kWriteFailedBox) : std::nullopt);
  // True only for a save that was meant to work and did. Callers return on false, which keeps them
  // from reading a file that is partial or absent.
  return !fails && !error;
}

TEST(ExportWindow, OneAndThreeRowsGiveTheirChunksInOrder) {
  // A single row is still written as an animation, with its own acTL and fcTL.
  for (int rows : {1, 3}) {
    SCOPED_TRACE(rows);
    WindowDriver d;
    Folder folder;
    std::vector<std::string> files;
    for (int i = 0; i < rows; ++i) {
      files.push_back(folder.Bmp("f" + std::to_string(i) + ".bmp", 24, 16,
                                 [i](int x, int y) { return Colour(i, x, y); }));
    }
    ASSERT_EQ(d.Open(files), std::nullopt);
    const std::string out = folder.Path("anim.png");
    std::optional<driver::FileDialogSeen> seen;
    // Save also hands back what the dialog was asked for, so the suffix and the overwrite prompt
    // can be checked below.
    ASSERT_EQ(d.Save(out, &seen), std::nullopt);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->DefaultSuffix, "png");
    EXPECT_TRUE(seen->ConfirmOverwrite);

    const auto chunks = SavedChunks(out);
    EXPECT_EQ(Order(chunks), rows == 1 ? "IHDR acTL fcTL IDAT IEND"
                                       : "IHDR acTL fcTL IDAT fcTL fdAT fcTL fdAT IEND");
    const Chunk* control = Nth(chunks, "acTL", 0);
    ASSERT_NE(control, nullptr);
    // The first four bytes of acTL are the number of frames, the next four the number of plays,
    // where 0 means endless.
    EXPECT_EQ(Be32(&control->data[0]), static_cast<std::uint32_t>(rows));
    EXPECT_EQ(Be32(&control->data[4]), 0u);
    const Chunk* head = Nth(chunks, "fcTL", 0);
    ASSERT_NE(head, nullptr);
    // The 26 bytes are five 32-bit numbers (sequence, width, height, x, y), two 16-bit ones for
    // the delay, then the dispose and blend bytes.
    const std::vector<std::uint8_t> firstHead = {0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 16, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0};
    EXPECT_EQ(head->data, firstHead) << "0 at (0, 0), 24 x 16, 1/10 s, None, Source";

    // The bar's maximum is the number of rows, and one step per written frame must bring it
    // exactly to the end.
    EXPECT_EQ(d.W.ProgressBar1->Max(), rows);
    EXPECT_EQ(d.W.ProgressBar1->Position(), rows);
    const auto pillow = pngcheck::ReadWithPillow(out);
    ASSERT_TRUE(pillow.ok);
    EXPECT_EQ(pillow.frames, rows);
    const auto decoded = pngcheck::DecodeWithLibpng(pngcheck::ReadFileBytes(out));
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_FALSE(decoded.warned) << decoded.message;
  }
}

TEST(ExportWindow, NothingHappensWithoutRowsOrWhenTheDialogIsCancelled) {
  WindowDriver d;
  Folder folder;
  {
    // The prepared answer lives only in this block, so it is gone before a file is opened below.
    // Its Seen result shows whether the click asked for a name at all.
    driver::FileDialogAnswer dialog({folder.Path("empty.png")});
    EXPECT_EQ(d.ClickForError(d.W.BSave), std::nullopt);
    EXPECT_FALSE(dialog.Seen()) << "no dialog without rows";
  }
  ASSERT_EQ(d.Open({folder.Bmp("a.bmp", 4, 4)}), std::nullopt);
  // An empty path stands for the cancelled dialog; no error box may follow.
  EXPECT_EQ(d.Save(""), std::nullopt);
  // The folder still holds the picture alone.
  const auto entries = std::distance(std::filesystem::directory_iterator(folder.Path("")),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1);
}

// Each case types one box, saves two rows and compares with the save at the boxes' first
// values ("0" loops, level "6").
struct BoxCase {
  const char* name;
  bool loopBox;  // ELoop, or else ECompressionLevel
  const char* text;
  bool fails;
  // Cases that fail hold 0 or false from here on, and these values are not read because the test
  // returns first.
  int plays;            // the acTL's num_plays, when it saves
  bool sameAsDefaults;  // byte for byte the file of the first values
  bool stored;          // each frame's deflate blocks stored (level 0)
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class ExportBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ExportBoxes, SaveReadsTheBox) {
  const BoxCase& c = GetParam();
  WindowDriver d;
  Folder folder;
  ASSERT_EQ(d.Open({folder.Bmp("a.bmp", 30, 20, [](int x, int y) { return Colour(1, x, y); }),
                    folder.Bmp("b.bmp", 30, 20, [](int x, int y) { return Colour(2, x, y); })}),
            std::nullopt);
  const std::string reference = folder.Path("reference.png");
  // Saved before anything is typed, from the same rows, so any difference in the second file comes
  // from the box alone.
  ASSERT_EQ(d.Save(reference), std::nullopt);

  // One box is typed into per case, and the other keeps its first value.
  d.Type(c.loopBox ? d.W.ELoop : d.W.ECompressionLevel, c.text);
  const std::string out = folder.Path("out.png");
  // For the failing cases the box and the unchanged list are the whole test.
  if (!SaveExpecting(d, out, c.fails)) return;
  const auto chunks = SavedChunks(out);
  EXPECT_EQ(Be32(&Nth(chunks, "acTL", 0)->data[4]), static_cast<std::uint32_t>(c.plays));
  // Level -1 is zlib's default, which zlib treats as 6, so its file equals the reference byte for
  // byte. A play count of 3 changes acTL and so the file.
  EXPECT_EQ(pngcheck::ReadFileBytes(out) == pngcheck::ReadFileBytes(reference),
            c.sameAsDefaults);
  // The first deflate block's type, in bits 1-2 of the byte after the zlib header.
  for (const char* type : {"IDAT", "fdAT"}) {
    const Chunk* data = Nth(chunks, type, 0);
    ASSERT_NE(data, nullptr);
    // fdAT data starts with its four-byte sequence number, while IDAT data starts with the zlib
    // stream itself.
    const std::size_t at = std::string(type) == "fdAT" ? 4 : 0;
    // Two header bytes come first, and bit 0 of the next byte only marks the last block. A byte of
    // 0x01 shifts to 0, a stored block; 0x05 gives 2, a compressed one.
    EXPECT_EQ(((data->data[at + 2] >> 1) & 3) == 0, c.stored) << type;
  }
  const auto pillow = pngcheck::ReadWithPillow(out);
  ASSERT_TRUE(pillow.ok);
  EXPECT_EQ(pillow.loop, c.plays);
}

// Text that is not a number saves like the first value, for both boxes. Numbers are passed on as
// typed, so -1 plays and level 10 end in the write failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportBoxes,
    ::testing::Values(BoxCase{"LoopEmpty", true, "", false, 0, true, false},
                      BoxCase{"LoopThree", true, "3", false, 3, false, false},
                      BoxCase{"LoopWord", true, "often", false, 0, true, false},
                      BoxCase{"LoopMinusOne", true, "-1", true, 0, false, false},
                      BoxCase{"LevelZero", false, "0", false, 0, false, true},
                      BoxCase{"LevelMinusOne", false, "-1", false, 0, true, false},
                      BoxCase{"LevelTen", false, "10", true, 0, false, false},
                      BoxCase{"LevelWord", false, "best", false, 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A 200 x 100 canvas and a later frame moved with the Offset command.
struct ClipCase {
  const char* name;
  int frameWidth;
  const char* offsetX;
  bool fails;
  // The expected rectangle's left edge and width, and the picture column that must appear at that
  // edge. They are not read when the save fails.
  std::uint32_t x, width, fromColumn;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class ExportClipping : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ExportClipping, LaterFramesFromFilesAreClippedToTheCanvas) {
  const ClipCase& c = GetParam();
  WindowDriver d;
  Folder folder;
  // Used both to paint the file and to predict the colours read back, so the two cannot drift
  // apart.
  const auto second = [](int x, int y) { return Colour(5, x, y); };
  ASSERT_EQ(d.Open({folder.Bmp("canvas.bmp", 200, 100, [](int x, int y) { return Colour(1, x, y); }),
                    folder.Bmp("moved.bmp", c.frameWidth, 100, second)}),
            std::nullopt);
  // The selection decides which frame the Offset command moves; row 1 leaves the canvas frame at
  // its place.
  d.ClickRow(1);
  d.Type(d.W.EOffsetX, c.offsetX);
  d.Click(d.W.BOffset);
  // Checked before saving, so that a failed Offset command is not mistaken for wrong clipping.
  ASSERT_EQ(d.Frame(1).X, std::stoi(c.offsetX));

  const std::string out = folder.Path("out.png");
  if (!SaveExpecting(d, out, c.fails)) return;
  const auto chunks = SavedChunks(out);
  // Index 1 is the second frame's head. For X -30 and a 100-wide picture it must read x 0 and
  // width 70.
  const Chunk* head = Nth(chunks, "fcTL", 1);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(Be32(&head->data[4]), c.width);
  EXPECT_EQ(Be32(&head->data[8]), 100u);
  EXPECT_EQ(Be32(&head->data[12]), c.x);
  EXPECT_EQ(Be32(&head->data[16]), 0u);

  const auto pillow = pngcheck::ReadWithPillow(out);
  ASSERT_TRUE(pillow.ok);
  ASSERT_EQ(pillow.canvases.size(), 2u);
  // Samples rows 0, 33, 66 and 99, so both the top and the bottom row are included, and every
  // seventh column from the rectangle's left edge.
  for (int y = 0; y < 100; y += 33) {
    for (std::uint32_t k = 0; k < c.width; k += 7) {
      const std::uint8_t* p = &pillow.canvases[1][(static_cast<std::size_t>(y) * 200 + c.x + k) * 4];
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      // Canvas column x + k must show picture column fromColumn + k. With HangingLeft, canvas
      // column 7 shows picture column 37.
      ASSERT_EQ(rgb, second(static_cast<int>(c.fromColumn + k), y)) << "x " << c.x + k << " y " << y;
      ASSERT_EQ(p[3], 255);
    }
  }
}

// The 300-wide picture at -30 is cut on both sides: columns 30 to 229 remain and fill the canvas.
// The two failing offsets, 200 and -100, only touch an edge and leave no column.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportClipping,
    ::testing::Values(ClipCase{"HangingLeft", 100, "-30", false, 0, 70, 30},
                      ClipCase{"HangingRight", 100, "150", false, 150, 50, 0},
                      ClipCase{"WiderThanTheCanvas", 300, "-30", false, 0, 200, 30},
                      ClipCase{"RightOfTheCanvas", 100, "200", true, 0, 0, 0},
                      ClipCase{"LeftOfTheCanvas", 100, "-100", true, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportWindow, FirstFrameWithAnOffsetFails) {
  WindowDriver d;
  Folder folder;
  ASSERT_EQ(d.Open({folder.Bmp("a.bmp", 20, 20), folder.Bmp("b.bmp", 20, 20)}), std::nullopt);
  d.ClickRow(0);
  d.Type(d.W.EOffsetX, "5");
  d.Click(d.W.BOffset);
  // The result is not needed: with a failure expected, the helper itself checks the box and the
  // list.
  SaveExpecting(d, folder.Path("out.png"), true);
}

TEST(ExportWindow, OptimizedFrameIsWrittenFromItsDifferencePicture) {
  WindowDriver d;
  Folder folder;
  ASSERT_EQ(d.Open({folder.Bmp("a.bmp", 64, 64, [](int x, int y) { return Colour(1, x, y); }),
                    folder.Bmp("b.bmp", 64, 64)}),
            std::nullopt);
  // As the optimizer leaves a frame: its difference picture at full size, its rectangle
  // the part of it that is written.
  FrameInfo& f = d.Frame(1);
  // This flag makes the export read DiffBitmap and not b.bmp, whose own colours must not appear in
  // the result.
  f.Optimized = true;
  f.DiffBitmap->SetSize(64, 64);
  for (int y = 0; y < 64; ++y) {
    // Colour leaves alpha at 0, so it is set here; the pixels would otherwise be written fully
    // transparent.
    for (int x = 0; x < 64; ++x) f.DiffBitmap->Pixel(x, y) = 0xFF000000u | Colour(9, x, y);
  }
  // The rectangle also selects the source, so the first pixel written is (10, 20) of the
  // difference picture.
  f.X = 10, f.Y = 20, f.W = 30, f.H = 40;
  const std::string out = folder.Path("out.png");
  ASSERT_EQ(d.Save(out), std::nullopt);

  const auto chunks = SavedChunks(out);
  const Chunk* head = Nth(chunks, "fcTL", 1);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(std::vector<std::uint32_t>({Be32(&head->data[4]), Be32(&head->data[8]),
                                        Be32(&head->data[12]), Be32(&head->data[16])}),
            (std::vector<std::uint32_t>{30, 40, 10, 20}));
  const auto pillow = pngcheck::ReadWithPillow(out);
  ASSERT_TRUE(pillow.ok);
  ASSERT_EQ(pillow.canvases.size(), 2u);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The right and bottom edges are exclusive: 10 + 30 = 40 and 20 + 40 = 60. Outside them the
      // first frame must still be visible, and because the colours depend on the position, a
      // shifted source would fail.
      const bool inside = x >= 10 && x < 40 && y >= 20 && y < 60;
      const std::uint8_t* p = &pillow.canvases[1][(static_cast<std::size_t>(y) * 64 + x) * 4];
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      ASSERT_EQ(rgb, inside ? Colour(9, x, y) : Colour(1, x, y)) << x << ", " << y;
    }
  }
}

TEST(ExportWindow, PixelsAreStoredRedGreenBlueAlpha) {
  WindowDriver d;
  Folder folder;
  const std::string file = folder.Path("alpha.bmp");
  // The first pixel has four different bytes, alpha 128, red 255, green 64 and blue 32, so any
  // swap of channels shows. The second is opaque black.
  WriteBmp32(file, 2, 1, {0x80FF4020u, 0xFF000000u});
  ASSERT_EQ(d.Open({file}), std::nullopt);
  const std::string out = folder.Path("out.png");
  ASSERT_EQ(d.Save(out), std::nullopt);
  const auto decoded = pngcheck::DecodeWithLibpng(pngcheck::ReadFileBytes(out));
  ASSERT_TRUE(decoded.ok) << decoded.message;
  // Red stays 255 beside alpha 128, so the colours are stored straight and not multiplied by
  // alpha.
  EXPECT_EQ(decoded.rgba, (std::vector<std::uint8_t>{255, 64, 32, 128, 0, 0, 0, 255}));
}

TEST(ExportWindow, UnwritableTargetShowsTheOpenMessageAndWritesNothing) {
  WindowDriver d;
  Folder folder;
  ASSERT_EQ(d.Open({folder.Bmp("a.bmp", 8, 8)}), std::nullopt);
  const ListState before = State(d);
  // A name that leads into a folder that is not there: the dialog takes it as a new file,
  // and opening it fails even for the superuser.
  const std::string missing = folder.Path("missing");
  // The link itself exists while its target does not, and creating that target would need the
  // missing folder.
  std::filesystem::create_symlink(missing + "/out.png", folder.Path("out.png"));
  EXPECT_EQ(d.Save(folder.Path("out.png")), "couldn't open original png.");
  // Neither the save nor its failure may create the folder the link leads into.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(State(d), before);
  // The window goes on: the next save works.
  EXPECT_EQ(d.Save(folder.Path("next.png")), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(folder.Path("next.png")));
}

// ---- saving over a file ------------------------------------------------------------------

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Pixels that deflate does not shrink.
std::uint32_t Noise(int x, int y) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return (v ^ (v >> 15)) & 0xFFFFFF;
}

// Each case spoils a save of the two rows a.bmp, b.bmp over an existing animation.
struct SpoiltSave {
  const char* name;
  std::function<void(WindowDriver&, const testimages::Folder&)> spoil;
  std::string box;  // "%s" stands for b.bmp's path
};

void PrintTo(const SpoiltSave& c, std::ostream* os) { *os << c.name; }

class SaveOver : public ::testing::TestWithParam<SpoiltSave> {};

TEST_P(SaveOver, AFailedSaveLeavesTheOldFileAsItWasAndNothingBesideIt) {
  const SpoiltSave& c = GetParam();
  WindowDriver d;
  Folder folder;
  const std::string a = folder.Bmp("a.bmp", 30, 20, [](int x, int y) { return Colour(1, x, y); });
  const std::string b = folder.Bmp("b.bmp", 30, 20, [](int x, int y) { return Colour(2, x, y); });
  const std::string out = folder.Path("anim.png");
  ASSERT_EQ(d.Open({a}), std::nullopt);
  ASSERT_EQ(d.Save(out), std::nullopt);
  const auto old = pngcheck::ReadFileBytes(out);
  ASSERT_EQ(d.Open({b}), std::nullopt);
  c.spoil(d, folder);
  const auto before = Listing(folder.Path(""));

  std::string box = c.box;
  if (const auto at = box.find("%s"); at != std::string::npos) box.replace(at, 2, b);
  EXPECT_EQ(d.Save(out), box);
  EXPECT_EQ(pngcheck::ReadFileBytes(out), old);
  EXPECT_EQ(Listing(folder.Path("")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveOver,
    ::testing::Values(
        SpoiltSave{"FrameFileDeletedAfterOpen",
                   [](WindowDriver&, const Folder& f) { std::filesystem::remove(f.Path("b.bmp")); },
                   "Cannot open file \"%s\". No such file or directory."},
        SpoiltSave{"LevelTen", [](WindowDriver& d, const Folder&) { d.Type(d.W.ECompressionLevel, "10"); },
                   kWriteFailedBox},
        SpoiltSave{"LoopMinusOne", [](WindowDriver& d, const Folder&) { d.Type(d.W.ELoop, "-1"); },
                   kWriteFailedBox}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportWindow, ASaveReplacesTheOldFileEvenWhenItIsOneOfTheFrames) {
  WindowDriver d;
  Folder folder;
  const auto first = [](int x, int y) { return Colour(1, x, y); };
  const std::string a = folder.Bmp("a.bmp", 30, 20, first);
  const std::string b = folder.Bmp("b.bmp", 30, 20, [](int x, int y) { return Colour(2, x, y); });
  const std::string out = folder.Path("anim.png");
  ASSERT_EQ(d.Open({a}), std::nullopt);
  ASSERT_EQ(d.Save(out), std::nullopt);
  const auto old = pngcheck::ReadFileBytes(out);
  ASSERT_EQ(d.Open({b}), std::nullopt);
  ASSERT_EQ(d.Save(out), std::nullopt);
  EXPECT_NE(pngcheck::ReadFileBytes(out), old);
  EXPECT_EQ(pngcheck::ReadWithPillow(out).frames, 2);

  // Over the first frame's own file, which the save reads first of all.
  ASSERT_EQ(d.Save(a), std::nullopt);
  const auto pillow = pngcheck::ReadWithPillow(a);
  ASSERT_TRUE(pillow.ok);
  ASSERT_EQ(pillow.frames, 2);
  const std::uint8_t* p = &pillow.canvases[0][(5 * 30 + 7) * 4];
  const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  EXPECT_EQ(rgb, first(7, 5));
  EXPECT_EQ(Listing(folder.Path("")), (std::vector<std::string>{"a.bmp", "anim.png", "b.bmp"}));
}

// A small file system mounted over a folder, seen by this test's thread only and gone with
// the process, so a test can fill a disk or make a folder read-only without the machine's.
class OwnMount {
 public:
  OwnMount(const std::string& folder, const std::string& options) : folder_(folder) {
    std::filesystem::create_directory(folder);
    // The mount must not reach the machine's namespace: only with every mount private.
    static const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    mounted_ = own && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~OwnMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  OwnMount(const OwnMount&) = delete;
  OwnMount& operator=(const OwnMount&) = delete;
  bool Mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST(ExportWindow, AFullDiskOrAReadOnlyFolderLeavesTheOldFileAsItWas) {
  WindowDriver d;
  Folder folder;
  const std::string noise = folder.Bmp("noise.bmp", 120, 120, Noise);
  OwnMount disk(folder.Path("disk"), "size=96k");
  if (!disk.Mounted()) GTEST_SKIP() << "this process may not mount a file system";
  const std::string out = folder.Path("disk/anim.png");
  // About 43 KB at level 9; two frames stored at level 0 need 115 KB.
  ASSERT_EQ(d.Open({noise}), std::nullopt);
  d.Type(d.W.ECompressionLevel, "9");
  ASSERT_EQ(d.Save(out), std::nullopt);
  const auto old = pngcheck::ReadFileBytes(out);
  ASSERT_EQ(d.Open({noise}), std::nullopt);
  d.Type(d.W.ECompressionLevel, "0");
  EXPECT_EQ(d.Save(out), kWriteFailedBox);
  EXPECT_EQ(pngcheck::ReadFileBytes(out), old);
  EXPECT_EQ(Listing(folder.Path("disk")), std::vector<std::string>{"anim.png"});

  // A folder that takes no new file: the target cannot be opened, as a file no one may write.
  ASSERT_TRUE(disk.MakeReadOnly());
  d.Type(d.W.ECompressionLevel, "9");
  EXPECT_EQ(d.Save(out), "couldn't open original png.");
  EXPECT_EQ(pngcheck::ReadFileBytes(out), old);
}

}  // namespace
