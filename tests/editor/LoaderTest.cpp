/*
 * Checks LoadImageFile from three sides: which reader a file name selects, which pixels each
 * format yields, and what the target bitmap holds after a failure. The fixture supplies a
 * temporary folder and a recognisable pixel pattern; most tests put that pattern in the bitmap
 * first, so that leftovers or unwanted changes show up. Image files come from ImageMagick's
 * convert and from Python with Pillow, which must be installed, while malformed ones are written
 * byte by byte. Failures arrive as Exception and are told apart by their message.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "editor/Loader.h"
#include "platform/Bitmap32.h"
#include "platform/Exception.h"

namespace {

struct Loader : ::testing::Test {
  std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
  // Runs a fixture tool; the test stops when it fails.
  static void Tool(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  // A 3 x 2 bitmap that no file could produce by accident.
  static void Fill(TBitmap32& b, int w = 3, int h = 2) {
    b.SetSize(w, h);
    // Values count up from 0x5A000001, so each pixel is unique and the top byte is 0x5A, neither
    // opaque nor fully transparent. Alpha that a reader forgot to write is therefore visible.
    for (int i = 0; i < w * h; ++i) b.Bits()[i] = 0x5A000001u + static_cast<TColor32>(i);
  }
  static std::vector<TColor32> Pixels(const TBitmap32& b) {
    // Returns a copy, so a snapshot taken before a load stays valid when the bitmap is resized. An
    // empty bitmap gives an empty vector.
    return {b.Bits(), b.Bits() + static_cast<std::size_t>(b.Width()) * b.Height()};
  }
  QTemporaryDir dir;
};

TEST_F(Loader, TheExtensionPicksTheReaderWhateverItsCase) {
  // A real folder with an image-like name: the extension has to come from the last part of the
  // path, so shots.bmp/frame has none.
  std::filesystem::create_directory(Path("shots.bmp"));
  // None of these exist: a reader that was picked fails to open its file, and a name no
  // reader takes is refused before anything is opened. The bitmap stays as it was.
  const struct {
    const char* name;
    bool read;
  } cases[] = {{"frame.bmp", true},        {"frame.jpg", true},        {"frame.jpeg", true},
               {"frame.png", true},        {".bmp", true},             {"frame.PNG", true},
               {"frame.Bmp", true},        {"frame.JPG", true},        {"FRAME.JPEG", true},
               {"frame.pNg", true},        {"frame.gif", false},       {"frame", false},
               {"shots.bmp/frame", false}, {"a.bmp\\frame", false},   {"c.jpg:frame", false},
               {"frame.bmp.", false},      {"frame.bmp ", false},      {"frame.png.GIF", false}};
  for (const auto& c : cases) {
    TBitmap32 b;
    Fill(b);
    const auto before = Pixels(b);
    // The message tells which stage was reached: an open error means a reader was chosen, the
    // other text means the name was turned down first.
    try {
      LoadImageFile(b, Path(c.name));
      ADD_FAILURE() << c.name << " raised nothing";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                c.read ? "Cannot open file \"" + Path(c.name) + "\". No such file or directory"
                       : "Cannot read file \"" + Path(c.name) +
                             "\". Its name does not end in .bmp, .png, .jpg or .jpeg")
          << c.name;
    }
    EXPECT_EQ(b.Width(), 3) << c.name;
    EXPECT_EQ(Pixels(b), before) << c.name;
  }
}

TEST_F(Loader, UpperCaseNamesAreReadLikeLowerCaseOnes) {
  const std::string lower = Path("frame.bmp"), upper = Path("FRAME.BMP");
  Tool("convert -size 3x2 xc:'#102030' BMP3:" + lower);
  std::filesystem::copy_file(lower, upper);
  TBitmap32 a, b;
  LoadImageFile(a, lower);
  // Starts at another size with other pixels, so the match below can only come from the file.
  Fill(b, 7, 7);
  LoadImageFile(b, upper);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(Pixels(b), Pixels(a));
}

TEST_F(Loader, BmpTakesTheFilesSizeAndEveryPixel) {
  const std::string p = Path("frame.bmp");
  // The odd pixel sits in the top row, second column, and is expected at index 1. BMP files
  // usually store the bottom row first, and a picture left upside down would put it at index 4.
  Tool("convert -size 3x2 xc:'#102030' -fill '#A0B0C0' -draw 'point 1,0' BMP3:" + p);
  const std::vector<TColor32> expected = {0xFF102030, 0xFFA0B0C0, 0xFF102030,
                                          0xFF102030, 0xFF102030, 0xFF102030};
  TBitmap32 larger;
  Fill(larger, 20, 20);
  LoadImageFile(larger, p);
  EXPECT_EQ(larger.Width(), 3);
  EXPECT_EQ(larger.Height(), 2);
  EXPECT_EQ(Pixels(larger), expected);
  // Here the bitmap already has the file's size, so a load that skips resizing must still replace
  // every pixel.
  TBitmap32 same;
  Fill(same);
  LoadImageFile(same, p);
  EXPECT_EQ(Pixels(same), expected);
}

TEST_F(Loader, BmpAlphaComesFromTheFileOnlyWithoutBitMasks) {
  // Pillow writes 32-bit RGBA as plain BI_RGB words; ImageMagick's BMP4 carries masks.
  const std::string plain = Path("plain.bmp"), masked = Path("masked.bmp");
  Tool("/usr/bin/python3 -c \"from PIL import Image; "
       "Image.new('RGBA', (2, 2), (10, 20, 30, 0)).save('" + plain + "')\"");
  Tool("convert -size 2x2 xc:'rgba(10,20,30,0.5)' -define bmp:format=bmp4 " + masked);
  TBitmap32 b;
  LoadImageFile(b, plain);
  // 10, 20 and 30 are 0x0A, 0x14 and 0x1E. The zero alpha is kept as stored, even though it makes
  // the picture fully transparent.
  EXPECT_EQ(Pixels(b), std::vector<TColor32>(4, 0x000A141E));
  LoadImageFile(b, masked);
  ASSERT_EQ(b.Width(), 2);
  // The file stores half transparency, yet every pixel comes out opaque.
  for (TColor32 p : Pixels(b)) EXPECT_EQ(p >> 24, 255u);
}

TEST_F(Loader, JpegIsOpaqueAtFullScale) {
  const std::string p = Path("frame.jpeg");
  Tool("convert -size 9x5 gradient:red-blue -quality 90 " + p);
  TBitmap32 b;
  // Same size as the picture, with alpha 0x5A everywhere. JPEG has no alpha channel, so the 255
  // checked below must be set by the load itself.
  Fill(b, 9, 5);
  LoadImageFile(b, p);
  EXPECT_EQ(b.Width(), 9);
  EXPECT_EQ(b.Height(), 5);
  for (TColor32 px : Pixels(b)) EXPECT_EQ(px >> 24, 255u);
  // JPEG is lossy, so the colours are held to a threshold and not to exact values.
  EXPECT_GT((b.Pixel(0, 0) >> 16) & 0xFF, 200u);  // red at the top
  EXPECT_GT(b.Pixel(0, 4) & 0xFF, 200u);          // blue at the bottom
}

TEST_F(Loader, ARefusedFileLeavesTheBitmapAsItWas) {
  // The JPEG sample opens with genuine start markers, so it fails in the body and not at the first
  // bytes. Messages are compared by their beginning only, which leaves the number after "JPEG
  // error #" open.
  const struct {
    const char* name;
    const char* bytes;
    std::string message;
  } cases[] = {{"bad.bmp", "BM too short for a header", "Bitmap image is not valid"},
               {"bad.jpg", "\xFF\xD8\xFF\xE0 not a JPEG body", "JPEG error #"}};
  for (const auto& c : cases) {
    std::ofstream(Path(c.name), std::ios::binary) << c.bytes;
    TBitmap32 b;
    Fill(b);
    const auto before = Pixels(b);
    try {
      LoadImageFile(b, Path(c.name));
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().substr(0, c.message.size()), c.message) << c.name;
    }
    EXPECT_EQ(Pixels(b), before) << c.name;
  }
}

TEST_F(Loader, APictureNoFrameCouldHoldLeavesTheBitmapEmpty) {
  // An 8-bit run-length BMP claiming 32767 x 32767 in a few bytes: two jumps, one run, end.
  auto le = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The length is given because the data contains zero bytes, which would otherwise end the
  // string. The jumps add up to column 255 + 16 = 271 and row 255 + 255 = 510, where one pixel of
  // colour 7 is written.
  const std::string runs("\x00\x02\xFF\xFF\x00\x02\x10\xFF\x01\x07\x00\x01", 12);
  std::string file = "BM";
  // File header, info header, palette and runs: 14 + 40 + 64 + 12 = 130 bytes. The pixel data
  // starts at 118.
  le(file, 14 + 40 + 64 + static_cast<std::uint32_t>(runs.size()), 4);
  le(file, 0, 4);
  le(file, 14 + 40 + 64, 4);
  for (const std::uint32_t v : {40u, 32767u, 32767u}) le(file, v, 4);
  le(file, 1, 2);
  le(file, 8, 2);
  // Compression 1 is 8-bit run-length coding. The 16 is the number of palette entries, which at
  // four bytes each take the 64 bytes added below.
  for (const std::uint32_t v : {1u, static_cast<std::uint32_t>(runs.size()), 0u, 0u, 16u, 0u})
    le(file, v, 4);
  file += std::string(64, '\x40') + runs;
  std::ofstream(Path("huge.bmp"), std::ios::binary) << file;

  TBitmap32 b;
  Fill(b);
  try {
    LoadImageFile(b, Path("huge.bmp"));
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can't allocate the DIB handle");
  }
  // Unlike the refused files above, this failure costs the old picture: a caller cannot count on
  // the bitmap being unchanged after every exception. At four bytes a pixel, the claimed size
  // would need 4,294,705,156 bytes.
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
}

}  // namespace
