// The JPEG reader against libjpeg's own djpeg (same library, same settings, so the same
// bytes) and, for the ink files djpeg cannot turn into RGB, against ImageMagick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "ToolFixture.h"
#include "platform/Bitmap32.h"
#include "platform/Exception.h"
#include "platform/Jpeg.h"
#include "platform/Stream.h"

namespace {

using testtools::Bytes;
using testtools::Quote;
using testtools::RunTool;

// A binary PGM or PPM as djpeg writes it.
struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes samples;
};

Pnm ReadPnm(const std::string& path) {
  const Bytes data = testtools::ReadFile(path);
  Pnm p;
  char kind = 0;
  int maxval = 0;
  int used = 0;
  const std::string head(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 64));
  if (std::sscanf(head.c_str(), "P%c %d %d %d%n", &kind, &p.width, &p.height, &maxval, &used) !=
      4) {
    ADD_FAILURE() << "not a PNM: " << path;
    return p;
  }
  p.channels = kind == '5' ? 1 : 3;
  p.samples.assign(data.begin() + used + 1, data.end());
  return p;
}

// A picture with smooth areas and edges, written by ImageMagick as a lossless source.
std::string MakeSource(const testtools::ScratchDir& dir, int width, int height) {
  const std::string source = dir / "source.ppm";
  RunTool("convert -seed 5 -size " + std::to_string(width) + "x" + std::to_string(height) +
      " plasma:fractal -depth 8 " + Quote(source));
  return source;
}

void ExpectPixelsEqual(const TBitmap32& ours, const Pnm& theirs) {
  ASSERT_EQ(ours.Width(), theirs.width);
  ASSERT_EQ(ours.Height(), theirs.height);
  ASSERT_EQ(theirs.samples.size(),
            static_cast<std::size_t>(theirs.width) * theirs.height * theirs.channels);
  int wrong = 0;
  for (int y = 0; y < ours.Height(); ++y) {
    for (int x = 0; x < ours.Width(); ++x) {
      const std::uint8_t* s =
          &theirs.samples[(static_cast<std::size_t>(y) * theirs.width + x) * theirs.channels];
      const TColor32 want = theirs.channels == 1
                                ? 0xFF000000u | s[0] * 0x010101u
                                : 0xFF000000u | s[0] << 16 | s[1] << 8 | s[2];
      if (ours.Pixel(x, y) != want && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << ours.Pixel(x, y)
                      << " want " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

struct Encoding {
  const char* name;
  const char* cjpegArgs;
  int keptScans = 0;  // when set, the file ends after that many scans
};

std::size_t MarkerAt(const testtools::Bytes& data, std::uint8_t marker, int nth = 1);

// Odd sizes leave partial blocks at the right and bottom edges; progressive files are the
// ones block smoothing works on.
const Encoding kColour[] = {
    {"baseline_420", "-quality 75"},
    {"baseline_444", "-quality 90 -sample 1x1"},
    {"baseline_422_restarts", "-quality 60 -sample 2x1 -restart 1"},
    {"progressive_420", "-quality 40 -progressive"},
    {"optimized_444_progressive", "-quality 85 -sample 1x1 -optimize -progressive"},
    // Block smoothing only shows where later scans are missing.
    {"progressive_first_two_scans", "-quality 85 -progressive", 2},
};

class JpegColour : public ::testing::TestWithParam<Encoding> {};

TEST_P(JpegColour, DecodesAsDjpegWithTheSameSettings) {
  testtools::ScratchDir dir;
  const std::string source = MakeSource(dir, 61, 37);
  const std::string file = dir / "frame.jpg";
  ASSERT_TRUE(RunTool(std::string("cjpeg ") + GetParam().cjpegArgs + " -outfile " + Quote(file) +
                  " " + Quote(source)));
  if (GetParam().keptScans > 0) {
    Bytes data = testtools::ReadFile(file);
    data.resize(MarkerAt(data, 0xDA, GetParam().keptScans + 1));
    data.insert(data.end(), {0xFF, 0xD9});
    testtools::WriteFile(file, data);
  }
  const std::string decoded = dir / "djpeg.ppm";
  // djpeg ends with 2 when it only warned, as it does for the shortened file.
  ASSERT_TRUE(RunTool("djpeg -dct float -pnm -outfile " + Quote(decoded) + " " + Quote(file) +
                      "; [ $? -le 2 ]"));

  TJPEGImage jpeg;
  jpeg.LoadFromFile(file);
  EXPECT_FALSE(jpeg.Grayscale());
  EXPECT_EQ(jpeg.Bitmap().PixelFormat(), pf24bit);
  TBitmap32 target;
  target.SetSize(61, 37);
  target.FillRectTS(0, 0, 61, 37, 0x80FFFFFF);  // none of this may survive
  jpeg.AssignTo(target);
  ExpectPixelsEqual(target, ReadPnm(decoded));
}

INSTANTIATE_TEST_SUITE_P(Files, JpegColour, ::testing::ValuesIn(kColour),
                         [](const auto& info) { return std::string(info.param.name); });

const Encoding kGrey[] = {
    {"baseline", "-grayscale -quality 75"},
    {"progressive", "-grayscale -quality 50 -progressive"},
};

class JpegGrey : public ::testing::TestWithParam<Encoding> {};

TEST_P(JpegGrey, Dithers236GreysAsDjpegDoes) {
  testtools::ScratchDir dir;
  // Wide enough for a smooth ramp to need every level.
  const std::string source = dir / "ramp.pgm";
  ASSERT_TRUE(RunTool("convert -size 40x600 gradient:white-black -rotate 90 -depth 8 " +
                  Quote(source)));
  const std::string file = dir / "frame.jpg";
  ASSERT_TRUE(RunTool(std::string("cjpeg ") + GetParam().cjpegArgs + " -outfile " + Quote(file) +
                  " " + Quote(source)));
  const std::string decoded = dir / "djpeg.pgm";
  ASSERT_TRUE(RunTool("djpeg -dct float -colors 236 -dither fs -pnm -outfile " + Quote(decoded) +
                  " " + Quote(file)));

  TJPEGImage jpeg;
  jpeg.LoadFromFile(file);
  EXPECT_TRUE(jpeg.Grayscale());
  EXPECT_EQ(jpeg.Bitmap().PixelFormat(), pf8bit);
  TBitmap32 target;
  jpeg.AssignTo(target);
  ExpectPixelsEqual(target, ReadPnm(decoded));

  std::set<TColor32> greys(target.Bits(), target.Bits() + target.Width() * target.Height());
  EXPECT_LE(greys.size(), 236u);
  EXPECT_GT(greys.size(), 200u);  // the ramp spans nearly every level
}

INSTANTIATE_TEST_SUITE_P(Files, JpegGrey, ::testing::ValuesIn(kGrey),
                         [](const auto& info) { return std::string(info.param.name); });

// Ink files load as colour: within rounding of ImageMagick's own conversion without a
// colour profile.
struct InkCase {
  const char* name;
  int adobeTransform;  // 0 plain CMYK, 2 YCCK
};

class JpegInks : public ::testing::TestWithParam<InkCase> {};

TEST_P(JpegInks, LoadAsImageMagickConvertsThem) {
  testtools::ScratchDir dir;
  const std::string source = MakeSource(dir, 40, 30);
  const std::string written = dir / "written.jpg";
  ASSERT_TRUE(RunTool("convert " + Quote(source) + " -colorspace CMYK -quality 90 " +
                  Quote(written)));
  Bytes data = testtools::ReadFile(written);
  // ImageMagick writes YCCK; its Adobe marker's last byte names the transform.
  const Bytes adobe = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e'};
  const auto at = std::search(data.begin(), data.end(), adobe.begin(), adobe.end());
  ASSERT_NE(at, data.end());
  at[15] = static_cast<std::uint8_t>(GetParam().adobeTransform);
  const std::string file = dir / "frame.jpg";
  testtools::WriteFile(file, data);
  const std::string decoded = dir / "magick.ppm";
  ASSERT_TRUE(RunTool("convert -define jpeg:dct-method=float " + Quote(file) +
                  " -colorspace sRGB -depth 8 " + Quote(decoded)));

  TJPEGImage jpeg;
  jpeg.LoadFromFile(file);
  TBitmap32 target;
  jpeg.AssignTo(target);
  const Pnm theirs = ReadPnm(decoded);
  ASSERT_EQ(target.Width(), theirs.width);
  ASSERT_EQ(target.Height(), theirs.height);
  int worst = 0;
  for (int i = 0; i < theirs.width * theirs.height; ++i) {
    const TColor32 p = target.Bits()[i];
    EXPECT_EQ(p >> 24, 255u);
    for (int c = 0; c < 3; ++c) {
      const int ours = static_cast<int>((p >> (16 - 8 * c)) & 0xFF);
      worst = std::max(worst, std::abs(ours - theirs.samples[3 * i + c]));
    }
  }
  EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, JpegInks, ::testing::Values(InkCase{"cmyk", 0}, InkCase{"ycck", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// One small colour file written by cjpeg, the base of the broken files below.
Bytes SmallJpeg(const char* args) {
  testtools::ScratchDir dir;
  const std::string source = MakeSource(dir, 24, 16);
  const std::string file = dir / "small.jpg";
  RunTool(std::string("cjpeg ") + args + " -outfile " + Quote(file) + " " + Quote(source));
  return testtools::ReadFile(file);
}

std::size_t MarkerAt(const Bytes& data, std::uint8_t marker, int nth) {
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0xFF && data[i + 1] == marker && --nth == 0) return i;
  }
  ADD_FAILURE() << "no marker " << int{marker};
  return 0;
}

// Frame header of SOF0: marker, length, precision, height, width, components.
Bytes WithFrame(Bytes data, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), data.begin() + MarkerAt(data, 0xC0) + offset);
  return data;
}

struct BrokenJpeg {
  const char* name;
  Bytes data;
  int code;
};

std::vector<BrokenJpeg> BrokenJpegs() {
  const Bytes base = SmallJpeg("-quality 80");
  Bytes badProgression = SmallJpeg("-progressive");
  // The second scan claims a spectral band that ends before it starts.
  const std::size_t sos = MarkerAt(badProgression, 0xDA, 2);
  const std::size_t ns = badProgression[sos + 4];
  badProgression[sos + 5 + 2 * ns] = 10;
  badProgression[sos + 6 + 2 * ns] = 5;
  return {
      {"empty", {}, JERR_INPUT_EMPTY},
      {"not_a_jpeg", {'B', 'M', 0, 0, 0, 0}, JERR_NO_SOI},
      {"headers_cut_short", Bytes(base.begin(), base.begin() + 40), JERR_NO_IMAGE},
      {"twelve_bit_samples", WithFrame(base, 4, {12}), JERR_BAD_PRECISION},
      {"zero_width", WithFrame(base, 7, {0, 0}), JERR_EMPTY_IMAGE},
      {"component_count_mismatch", WithFrame(base, 9, {4}), JERR_BAD_LENGTH},
      {"bad_progression", badProgression, JERR_BAD_PROGRESSION},
      // Too large for any frame: refused before a pixel is decoded.
      {"huge", WithFrame(base, 5, {0xFD, 0xE8, 0xFD, 0xE8}), JERR_OUT_OF_MEMORY},
  };
}

TEST(Jpeg, BrokenFilesRaiseLibjpegsMessageNumber) {
  for (const BrokenJpeg& broken : BrokenJpegs()) {
    SCOPED_TRACE(broken.name);
    TJPEGImage jpeg;
    TMemoryStream good(SmallJpeg("-quality 80"));
    jpeg.LoadFromStream(good);
    TMemoryStream stream(broken.data);
    try {
      jpeg.LoadFromStream(stream);
      ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(broken.code));
    }
    // The picture loaded before is still there.
    EXPECT_EQ(jpeg.Width(), 24);
    EXPECT_EQ(jpeg.Height(), 16);
  }
}

TEST(Jpeg, PicturesNoFrameCouldTakeAreRefusedBeforeDecoding) {
  // A small progressive file claiming 65285 x 4348: its 24-bit picture would fit, its frame
  // would not. Refused with the frame's message before libjpeg or the reader makes a buffer.
  Bytes data = SmallJpeg("-progressive");
  const std::size_t sof = MarkerAt(data, 0xC2);
  const std::uint8_t size[] = {0x10, 0xFC, 0xFF, 0x05};  // height 4348, width 65285
  std::copy(std::begin(size), std::end(size), data.begin() + sof + 5);
  TJPEGImage jpeg;
  TMemoryStream good(SmallJpeg("-quality 80"));
  jpeg.LoadFromStream(good);
  TMemoryStream stream(data);
  try {
    jpeg.LoadFromStream(stream);
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Can't allocate the DIB handle");
  }
  EXPECT_EQ(jpeg.Width(), 24);
  EXPECT_EQ(jpeg.Height(), 16);
}

TEST(Jpeg, EndlessRepeatsOfAScanAreRefused) {
  // libjpeg itself only warns of the repeats; each one walks the whole picture again.
  const Bytes base = SmallJpeg("-progressive");
  const std::size_t lastScan = MarkerAt(base, 0xDA, 10);
  const std::size_t end = base.size() - 2;
  const Bytes scan(base.begin() + lastScan, base.begin() + end);
  for (const int repeats : {10, 600}) {
    Bytes data(base.begin(), base.begin() + end);
    for (int i = 0; i < repeats; ++i) data.insert(data.end(), scan.begin(), scan.end());
    data.insert(data.end(), {0xFF, 0xD9});
    TMemoryStream stream(data);
    TJPEGImage jpeg;
    if (repeats < 100) {
      jpeg.LoadFromStream(stream);
      EXPECT_EQ(jpeg.Width(), 24);
    } else {
      try {
        jpeg.LoadFromStream(stream);
        ADD_FAILURE() << "no error";
      } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(JERR_BAD_PROGRESSION));
      }
    }
  }
}

TEST(Jpeg, ScanDataCutShortStillLoads) {
  // libjpeg warns and fills in the rest; only its errors refuse a file.
  Bytes data = SmallJpeg("-quality 95");
  data.resize(MarkerAt(data, 0xDA) + 40);
  TMemoryStream stream(data);
  TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  EXPECT_EQ(jpeg.Width(), 24);
  EXPECT_EQ(jpeg.Height(), 16);
}

TEST(Jpeg, MissingFileNamesItsPath) {
  TJPEGImage jpeg;
  const std::string path = "/nonexistent-folder/frame.jpg";
  try {
    jpeg.LoadFromFile(path);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), CannotOpenMessage(path, ENOENT));
  }
}

}  // namespace
