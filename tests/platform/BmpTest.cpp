// The BMP reader against ImageMagick: every layout is written (or, for the few layouts
// ImageMagick does not write, rewritten from one it did) and the decoded pixels are compared
// with ImageMagick's own reading of the very same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ToolFixture.h"
#include "platform/Bitmap32.h"
#include "platform/Bmp.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {

using testtools::Bytes;

std::uint32_t GetU32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Rewrites a file with an info header of `size` bytes cut from the one it has; a 40-byte
// header of a bit-field file keeps its three masks right after it, as such files do.
Bytes WithHeaderSize(const Bytes& file, std::uint32_t size) {
  const std::uint32_t old = GetU32(file, 14);
  std::uint32_t kept = size;
  if (size == 40 && GetU32(file, 30) == 3) kept = 52;
  Bytes out(file.begin(), file.begin() + 14 + kept);
  out.insert(out.end(), file.begin() + 14 + old, file.end());
  PutU32(out, 2, static_cast<std::uint32_t>(out.size()));
  PutU32(out, 10, GetU32(file, 10) - (old - kept));
  PutU32(out, 14, size);
  return out;
}

// The same picture stored top-down: rows reversed and the height negated.
Bytes TopDown(const Bytes& file) {
  const auto width = static_cast<std::int32_t>(GetU32(file, 18));
  const auto height = static_cast<std::int32_t>(GetU32(file, 22));
  const std::uint32_t bits = file[28] | file[29] << 8;
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const std::size_t data = GetU32(file, 10);
  Bytes out = file;
  for (std::int32_t r = 0; r < height; ++r) {
    std::copy_n(file.begin() + data + r * stride, stride,
                out.begin() + data + (height - 1 - r) * stride);
  }
  PutU32(out, 22, static_cast<std::uint32_t>(-height));
  return out;
}

// Plain 5-5-5 words, as a file without masks stores 16 bits.
Bytes Plain16(const Bytes& file) {
  Bytes out = WithHeaderSize(file, 40);
  // The masks a 40-byte bit-field header kept go, too.
  out.erase(out.begin() + 54, out.begin() + 66);
  PutU32(out, 2, static_cast<std::uint32_t>(out.size()));
  PutU32(out, 10, GetU32(out, 10) - 12);
  PutU32(out, 30, 0);
  return out;
}

// The same file with `gap` bytes between its headers and its pixels.
Bytes WithGap(const Bytes& file, std::size_t gap) {
  const std::size_t data = GetU32(file, 10);
  Bytes out(file.begin(), file.begin() + data);
  out.insert(out.end(), gap, 0xEE);
  out.insert(out.end(), file.begin() + data, file.end());
  PutU32(out, 2, static_cast<std::uint32_t>(out.size()));
  PutU32(out, 10, static_cast<std::uint32_t>(data + gap));
  return out;
}

struct Layout {
  const char* name;
  const char* convertArgs;  // how ImageMagick writes the file from the noise picture
  std::function<Bytes(const Bytes&)> rewrite;
  TPixelFormat format;
  bool keepsAlpha;  // 32 bits without masks: the fourth byte is the alpha
};

Bytes Same(const Bytes& b) { return b; }

const Layout kLayouts[] = {
    {"pal1", "-alpha off -colors 2 -type Palette -compress None BMP3:", Same, pf1bit, false},
    {"pal4", "-alpha off -colors 12 -type Palette -compress None BMP3:", Same, pf4bit, false},
    {"pal8", "-alpha off -colors 200 -type Palette -compress None BMP3:", Same, pf8bit, false},
    {"pal8_topdown", "-alpha off -colors 200 -type Palette -compress None BMP3:", TopDown,
     pf8bit, false},
    {"rle8", "-alpha off -colors 200 -type Palette -compress RLE BMP3:", Same, pf8bit, false},
    {"core4", "-alpha off -colors 12 -type Palette BMP2:", Same, pf4bit, false},
    {"core8", "-alpha off -colors 200 -type Palette BMP2:", Same, pf8bit, false},
    {"core24", "-alpha off -type TrueColor BMP2:", Same, pf24bit, false},
    {"rgb24", "-alpha off -type TrueColor BMP3:", Same, pf24bit, false},
    {"rgb24_topdown", "-alpha off -type TrueColor BMP3:", TopDown, pf24bit, false},
    {"rgb24_pixels_far_past_headers", "-alpha off -type TrueColor BMP3:",
     [](const Bytes& b) { return WithGap(b, 10000); }, pf24bit, false},
    {"pal8_topdown_pixels_far_past_headers", "-alpha off -colors 200 -type Palette -compress None BMP3:",
     [](const Bytes& b) { return WithGap(TopDown(b), 5000); }, pf8bit, false},
    {"rgb24_v5", "-alpha off -type TrueColor BMP:", Same, pf24bit, false},
    {"rgb16_plain", "-alpha off -define bmp:subtype=RGB555 BMP:", Plain16, pf24bit, false},
    {"rgb555_v5", "-alpha off -define bmp:subtype=RGB555 BMP:", Same, pf24bit, false},
    {"rgb565_v5", "-alpha off -define bmp:subtype=RGB565 BMP:", Same, pf24bit, false},
    {"rgb565_info_masks", "-alpha off -define bmp:subtype=RGB565 BMP:",
     [](const Bytes& b) { return WithHeaderSize(b, 40); }, pf24bit, false},
    {"argb1555_v5", "-define bmp:subtype=ARGB1555 BMP:", Same, pf24bit, false},
    {"argb32", "-define bmp3:alpha=true BMP3:", Same, pf32bit, true},
    {"argb32_topdown", "-define bmp3:alpha=true BMP3:", TopDown, pf32bit, true},
    {"masked32_v5", "-type TrueColorAlpha BMP:", Same, pf32bit, false},
    {"masked32_v4", "-type TrueColorAlpha BMP:",
     [](const Bytes& b) { return WithHeaderSize(b, 108); }, pf32bit, false},
    {"masked32_v3", "-type TrueColorAlpha BMP:",
     [](const Bytes& b) { return WithHeaderSize(b, 56); }, pf32bit, false},
    {"masked32_info_masks", "-type TrueColorAlpha BMP:",
     [](const Bytes& b) { return WithHeaderSize(b, 40); }, pf32bit, false},
};

// 13 x 7 keeps every row of every depth padded. 83 x 900 is read in several slices at every
// depth of 8 bits or more, and its rows run through the vector loops and their tails.
constexpr int kWidth = 13;
constexpr int kHeight = 7;
constexpr int kTallWidth = 83;
constexpr int kTallHeight = 900;

// Our pixels must be ImageMagick's colours; alpha is 255 unless the layout keeps its
// fourth byte, which ImageMagick reads as alpha too.
void ExpectSamePixels(const TBitmap32& ours, const Bytes& theirs, bool keepsAlpha) {
  ASSERT_EQ(theirs.size(), static_cast<std::size_t>(ours.Width()) * ours.Height() * 4);
  int wrong = 0;
  for (int y = 0; y < ours.Height(); ++y) {
    for (int x = 0; x < ours.Width(); ++x) {
      const std::uint8_t* t = &theirs[(static_cast<std::size_t>(y) * ours.Width() + x) * 4];
      const TColor32 want = static_cast<TColor32>(keepsAlpha ? t[3] : 255) << 24 |
                            static_cast<TColor32>(t[0]) << 16 | t[1] << 8 | t[2];
      if (ours.Pixel(x, y) != want && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << ours.Pixel(x, y)
                      << " want " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

class BmpLayouts : public ::testing::TestWithParam<Layout> {};

// ImageMagick writes the noise picture in the layout; the rewritten file's name is returned.
std::string WriteLayout(const testtools::ScratchDir& dir, const Layout& layout,
                        std::uint32_t seed, int width = kWidth, int height = kHeight) {
  const std::string source = dir / "noise.rgba";
  testtools::WriteFile(source, testtools::NoiseRgba(width, height, seed));
  const std::string written = dir / "written.bmp";
  testtools::RunTool("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                     " -depth 8 rgba:" + testtools::Quote(source) + " " + layout.convertArgs +
                     testtools::Quote(written));
  const std::string file = dir / "frame.bmp";
  testtools::WriteFile(file, layout.rewrite(testtools::ReadFile(written)));
  return file;
}

TEST_P(BmpLayouts, DecodesAsImageMagickReadsIt) {
  const Layout& layout = GetParam();
  for (const auto& [width, height] : {std::pair{kWidth, kHeight}, {kTallWidth, kTallHeight}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    testtools::ScratchDir dir;
    const std::string file = WriteLayout(dir, layout, 7, width, height);

    TBitmap bmp;
    bmp.LoadFromFile(file);
    EXPECT_EQ(bmp.Width(), width);
    EXPECT_EQ(bmp.Height(), height);
    EXPECT_EQ(bmp.PixelFormat(), layout.format);

    // The target starts at the same size full of other pixels: none may survive.
    TBitmap32 target;
    target.SetSize(width, height);
    target.FillRectTS(0, 0, width, height, 0xFF123456);
    bmp.AssignTo(target);
    ASSERT_EQ(target.Width(), width);
    ASSERT_EQ(target.Height(), height);
    ExpectSamePixels(target, testtools::ImageMagickRgba(dir, file), layout.keepsAlpha);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BmpLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A small BMP built here: 40-byte header, `table` entries, rows as given (bottom-up).
Bytes MakeBmp(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
              const std::vector<std::uint32_t>& table, const Bytes& pixels) {
  Bytes b(54);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 10, static_cast<std::uint32_t>(54 + 4 * table.size()));
  PutU32(b, 14, 40);
  PutU32(b, 18, static_cast<std::uint32_t>(width));
  PutU32(b, 22, static_cast<std::uint32_t>(height));
  PutU16(b, 26, 1);
  PutU16(b, 28, static_cast<std::uint32_t>(bits));
  PutU32(b, 30, compression);
  PutU32(b, 46, static_cast<std::uint32_t>(table.size()));
  for (std::uint32_t c : table) {
    b.insert(b.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                       static_cast<std::uint8_t>(c >> 16), 0});
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  PutU32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

const std::vector<std::uint32_t> kSixteen = {
    0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080,
    0x400000, 0x004000, 0x000040, 0x404000, 0x004040, 0x400040, 0xC0C0C0, 0xFFFFFF};

// ImageMagick writes no 4-bit runs and none of the jumps, so these streams are written by
// hand; ImageMagick still says what they mean.
struct RleCase {
  const char* name;
  int width, height, bits;
  Bytes codes;
};

const RleCase kRleCases[] = {
    {"rle8_runs_literals_jump", 6, 4, 8,
     {0x03, 0x01, 0x00, 0x03, 0x02, 0x03, 0x01, 0x00,  // run of 3, odd literal run padded
      0x00, 0x00,                                      // end of row
      0x02, 0x02, 0x00, 0x02, 0x02, 0x01,              // run of 2, jump right 2 and up 1
      0x02, 0x03, 0x00, 0x00,                          // finishes that row
      0x06, 0x0F, 0x00, 0x01}},                        // last row, end of picture
    {"rle4_runs_literals_jump", 7, 3, 4,
     {0x05, 0x12, 0x02, 0x34,                    // alternating runs
      0x00, 0x00,                                // end of row
      0x00, 0x05, 0x12, 0x34, 0x50, 0x00,        // literal of 5 nibbles, padded
      0x02, 0xF0, 0x00, 0x00,                    //
      0x00, 0x02, 0x03, 0x00,                    // jump right 3
      0x03, 0x77, 0x00, 0x01}},                  // end of picture leaves x 6 unset
    {"rle8_ends_at_last_row", 2, 2, 8, {0x02, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x00}},
    // Runs and literals into the row's padding, and a jump past its end, touch nothing.
    {"rle8_past_row_end", 3, 2, 8,
     {0x04, 0x01, 0x00, 0x00, 0x00, 0x05, 2, 3, 4, 5, 6, 0x00, 0x00, 0x02, 0x07, 0x00,
      0x01, 0x09, 0x00, 0x01}},
    {"rle4_past_row_end", 3, 1, 4, {0x05, 0x12, 0x00, 0x01}},
};

class BmpRle : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRle, DecodesAsImageMagickReadsIt) {
  const RleCase& c = GetParam();
  testtools::ScratchDir dir;
  const std::string file = dir / "frame.bmp";
  Bytes codes = c.codes;
  // ImageMagick reads a little past the end of 4-bit runs; two spare bytes keep it content.
  if (c.bits == 4) codes.insert(codes.end(), {0, 0});
  testtools::WriteFile(file, MakeBmp(c.width, c.height, c.bits, c.bits == 8 ? 1 : 2, kSixteen,
                                     codes));
  TBitmap bmp;
  bmp.LoadFromFile(file);
  TBitmap32 target;
  bmp.AssignTo(target);
  ASSERT_EQ(target.Width(), c.width);
  ExpectSamePixels(target, testtools::ImageMagickRgba(dir, file), false);
}

INSTANTIATE_TEST_SUITE_P(Codes, BmpRle, ::testing::ValuesIn(kRleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 3 x 2, 24 bits: the base of the broken files below.
Bytes Small24() {
  return MakeBmp(3, 2, 24, 0, {},
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0});
}

Bytes Patched(Bytes b, std::size_t at, std::uint32_t value, int size = 4) {
  if (size == 2) {
    PutU16(b, at, value);
  } else {
    PutU32(b, at, value);
  }
  return b;
}

Bytes Cut(Bytes b, std::size_t bytes) {
  b.resize(b.size() - bytes);
  return b;
}

struct BrokenFile {
  const char* name;
  Bytes data;
};

const std::vector<std::uint32_t> kTwo = {0, 0xFFFFFF};

const BrokenFile kBroken[] = {
    {"empty", {}},
    {"file_header_only", Cut(Small24(), Small24().size() - 14)},
    {"wrong_magic", Patched(Small24(), 0, 'B' | 'A' << 8, 2)},
    {"unknown_header_size", Patched(Small24(), 14, 20)},
    {"two_planes", Patched(Small24(), 26, 2, 2)},
    {"seven_bits", Patched(Small24(), 28, 7, 2)},
    {"zero_width", Patched(Small24(), 18, 0)},
    {"negative_width", Patched(Small24(), 18, static_cast<std::uint32_t>(-3))},
    {"zero_height", Patched(Small24(), 22, 0)},
    {"most_negative_height", Patched(Small24(), 22, 0x80000000u)},
    {"jpeg_compression", Patched(Small24(), 30, 4)},
    {"unknown_compression", Patched(Small24(), 30, 9)},
    {"rle8_at_24_bits", Patched(Small24(), 30, 1)},
    {"bitfields_at_24_bits", Patched(Small24(), 30, 3)},
    {"rle_top_down", MakeBmp(2, -1, 8, 1, kTwo, {0x02, 0x01, 0x00, 0x01})},
    {"mask_with_gap", Patched(MakeBmp(1, 1, 32, 3, {}, {0x0F, 0xF0, 0, 0, 0, 0xFF, 0, 0,
                                                        0xFF, 0, 0, 0, 0, 0, 0, 0}),
                              10, 66)},
    {"pixels_cut_short", Cut(Small24(), 1)},
    {"pixels_cut_short_far_past_headers", Cut(WithGap(Small24(), 9000), 1)},
    {"tall_pixels_cut_short", Cut(MakeBmp(70, 400, 24, 0, {}, Bytes(212 * 400, 9)), 1)},
    {"offset_past_end", Patched(Small24(), 10, 1000)},
    {"table_cut_short", Cut(MakeBmp(1, 1, 1, 0, kTwo, {}), 5)},
    {"huge_size", Patched(Patched(Small24(), 18, 1000000), 22, 1000000)},
    {"huge_size_little_data", Patched(Patched(Small24(), 18, 10000), 22, 10000)},
    {"rle_literal_cut_short", MakeBmp(4, 1, 8, 1, kTwo, {0x00, 0x04, 1, 1})},
    {"rle_jump_past_picture", MakeBmp(2, 2, 8, 1, kTwo, {0x00, 0x02, 0x00, 0x03, 0x00, 0x01})},
    {"rle_without_end", MakeBmp(2, 2, 8, 1, kTwo, {0x02, 0x01, 0x00, 0x00})},
};

class BmpBroken : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(BmpBroken, IsRefusedAndLeavesTheBitmapAsItWas) {
  TBitmap bmp;
  bmp.NewImage(2, 1, pf8bit);
  bmp.ScanLine(0)[1] = 7;
  TMemoryStream stream(GetParam().data);
  try {
    bmp.LoadFromStream(stream);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Bitmap image is not valid");
  }
  EXPECT_EQ(bmp.Width(), 2);
  EXPECT_EQ(bmp.PixelFormat(), pf8bit);
  EXPECT_EQ(bmp.ScanLine(0)[1], 7);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpBroken, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// A few bytes of runs may claim a picture no frame could take: it is refused with the
// frame's message before any picture is made, while a broken stream stays the reader's fault.
TEST(Bmp, PicturesNoFrameCouldTakeAreRefusedBeforeTheyAreMade) {
  struct Case {
    const char* name;
    Bytes data;
    const char* message;
  };
  const Bytes jumps = {0x00, 0x02, 0xFF, 0xFF, 0x00, 0x02, 0x10, 0xFF, 0x01, 0x07, 0x00, 0x01};
  const Case cases[] = {
      {"rle8_32767_square", MakeBmp(32767, 32767, 8, 1, kSixteen, jumps),
       "Can't allocate the DIB handle"},
      {"rle4_65535_by_20000", MakeBmp(65535, 20000, 4, 2, kSixteen, jumps),
       "Can't allocate the DIB handle"},
      {"rle8_32767_square_without_end", MakeBmp(32767, 32767, 8, 1, kSixteen, {0x02, 0x01}),
       "Bitmap image is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bmp;
    bmp.NewImage(2, 1, pf8bit);
    bmp.ScanLine(0)[1] = 7;
    TMemoryStream stream(c.data);
    try {
      bmp.LoadFromStream(stream);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(bmp.Width(), 2);
    EXPECT_EQ(bmp.ScanLine(0)[1], 7);
  }
}

TEST(Bmp, AlphaOfThirtyTwoBitsFollowsTheMasks) {
  // Fourth bytes all 0: without masks the picture is fully transparent with its colours;
  // the same bytes with masks are opaque.
  const Bytes pixels = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00};
  TBitmap plain;
  TMemoryStream plainFile(MakeBmp(2, 1, 32, 0, {}, pixels));
  plain.LoadFromStream(plainFile);
  TBitmap32 target;
  plain.AssignTo(target);
  EXPECT_EQ(target.Pixel(0, 0), 0x00302010u);
  EXPECT_EQ(target.Pixel(1, 0), 0x00605040u);

  Bytes masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
  masks.insert(masks.end(), pixels.begin(), pixels.end());
  Bytes file = Patched(MakeBmp(2, 1, 32, 3, {}, masks), 10, 66);
  TBitmap masked;
  TMemoryStream maskedFile(file);
  masked.LoadFromStream(maskedFile);
  masked.AssignTo(target);
  EXPECT_EQ(target.Pixel(0, 0), 0xFF302010u);
  EXPECT_EQ(target.Pixel(1, 0), 0xFF605040u);
}

TEST(Bmp, IndicesPastTheTableAreBlack) {
  // Two entries in the table, pixels naming entries 1 and 200.
  TMemoryStream file(MakeBmp(2, 1, 8, 0, {0x000000, 0x3366CC}, {1, 200, 0, 0}));
  TBitmap bmp;
  bmp.LoadFromStream(file);
  TBitmap32 target;
  bmp.AssignTo(target);
  EXPECT_EQ(target.Pixel(0, 0), 0xFF3366CCu);
  EXPECT_EQ(target.Pixel(1, 0), 0xFF000000u);
}

TEST(Bmp, LoadsFromTheStreamPosition) {
  // The pixels right after the headers, and far past them.
  for (const Bytes& bmp : {Small24(), WithGap(Small24(), 6000)}) {
    Bytes data = {'j', 'u', 'n', 'k'};
    data.insert(data.end(), bmp.begin(), bmp.end());
    TMemoryStream stream(data);
    stream.Seek(4, TSeekOrigin::soBeginning);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    TBitmap32 target;
    bitmap.AssignTo(target);
    EXPECT_EQ(target.Pixel(0, 1), 0xFF030201u);  // first stored row is the bottom one
    EXPECT_EQ(target.Pixel(2, 0), 0xFF121110u);
  }
}

TEST(Bmp, MissingFileNamesItsPath) {
  TBitmap bmp;
  const std::string path = "/nonexistent-folder/frame.bmp";
  try {
    bmp.LoadFromFile(path);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), CannotOpenMessage(path, ENOENT));
  }
}

std::vector<Layout> LayoutsNamed(std::initializer_list<std::string> names) {
  std::vector<Layout> out;
  for (const std::string& name : names) {
    for (const Layout& l : kLayouts) {
      if (name == l.name) out.push_back(l);
    }
  }
  return out;
}

// What we write, ImageMagick must read as the picture we hold, in every format we hold.
class BmpSave : public ::testing::TestWithParam<Layout> {};

TEST_P(BmpSave, WritesWhatImageMagickReadsBack) {
  const Layout& layout = GetParam();
  testtools::ScratchDir dir;
  TBitmap bmp;
  bmp.LoadFromFile(WriteLayout(dir, layout, 11));
  const std::string saved = dir / "saved.bmp";
  bmp.SaveToFile(saved);

  TBitmap again;
  again.LoadFromFile(saved);
  EXPECT_EQ(again.PixelFormat(), bmp.PixelFormat());
  TBitmap32 before, after;
  bmp.AssignTo(before);
  again.AssignTo(after);
  ASSERT_EQ(after.Width(), kWidth);
  EXPECT_TRUE(std::equal(before.Bits(), before.Bits() + kWidth * kHeight, after.Bits()));
  ExpectSamePixels(after, testtools::ImageMagickRgba(dir, saved), layout.keepsAlpha);
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpSave,
                         ::testing::ValuesIn(LayoutsNamed({"pal1", "pal4", "pal8", "rgb24",
                                                           "argb32"})),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
