// The image-data writer. Every suite file we read is written back under several writer
// settings and judged by the stock libpng: no error, no warning, and the samples the writer's
// rules give (indices as they stand, 2-bit samples as the 4-bit values the picture holds,
// 16-bit samples as value x 256, colour samples through UngammaLut). Then the chunk cuts,
// the filter choice on small rows, the key of 16-bit pictures, and the writes that cannot
// succeed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "LibpngMemory.h"
#include "PngTestSupport.h"
#include "WriteOracle.h"
#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/ChunktRNS.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {

// Decodes a picture, changes the writer settings on the decoded object, encodes it and takes the
// result apart again. The suite test sends each readable file through every entry of kSettings and
// checks the samples against ExpectedSample and the chunk lengths with ExpectCutAt. The small
// tests compare the inflated filter bytes and rows, which ImageData returns, byte by byte.
// Filters, interlace, deflate level and IDAT limit are state of the image, set after the decode
// and used by the writes that follow. The last test follows the transparent key through a rewrite
// by means of libpng's alpha.
const std::string kSuite = std::string(TOLLIVEX_TESTDATA) + "/pngsuite/";

Bytes ReadAll(const std::string& path) {
  TMemoryStream m;
  m.LoadFromFile(path);
  return m.Data();
}

Bytes Encoded(const TPNGObject& image) {
  TMemoryStream out;
  image.EncodeStream(out);
  return out.Data();
}

constexpr std::uint8_t Set(std::initializer_list<TRowFilter> filters) {
  std::uint8_t s = 0;
  // Bit f stands for filter f, as the shift binds tighter than the or. The mask has eight bits, so
  // a filter number above 7 would be lost.
  for (TRowFilter f : filters) s = static_cast<std::uint8_t>(s | 1u << f);
  return s;
}

struct WriteSetting {
  std::uint8_t filters;
  std::uint8_t interlace;
  std::uint32_t idatLimit;  // below 65535 only by setting the field itself
};

// A set of one filter forces it on the rows, and a larger set makes the writer choose. The limit
// 97 gives short chunks, 65535 is the least that SetLargestIdat keeps, and 100000 lies above it.
const WriteSetting kSettings[] = {
    {Set({rfSub}), 0, 65535},
    {Set({rfSub}), 1, 100000},
    {Set({rfNone}), 0, 97},
    {Set({rfNone}), 1, 65535},
    {Set({rfNone, rfSub, rfUp, rfAverage, rfPaeth}), 0, 100000},
    {Set({rfNone, rfSub, rfUp, rfAverage, rfPaeth}), 1, 97},
    {Set({rfUp, rfAverage}), 0, 65535},
    {Set({rfNone, rfSub, rfPaeth}), 1, 97},
};

std::vector<std::string> ReadableSuiteFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
    const std::string name = entry.path().filename().string();
    // In PngSuite the names that begin with x are the deliberately broken files.
    if (entry.path().extension() == ".png" && name[0] != 'x') names.push_back(name);
  }
  // Directory order is not defined; sorting gives the tests the same order on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// What the written sample c of pixel (x, y) must be, by the writer's rules.
int ExpectedSample(const TPNGObject& image, int x, int y, int c) {
  const TChunkIHDR& h = image.HeaderChunk();
  // The picture holds only the high byte of a 16-bit sample, so 0x12 must come out as 0x1200.
  const int scale = h.SampleDepth == 16 ? 256 : 1;
  const std::uint8_t* u = image.UngammaLut;
  const std::uint8_t alpha = h.AlphaPlane != nullptr ? h.AlphaPlane[y * h.PixelsWide + x] : 0;
  switch (h.ColourKind) {
    case ckGrey:
    // Grey values and indices do not pass through UngammaLut. A 2-bit grey sample 1 is held as 5
    // and is expected back as the 4-bit value 5.
    case ckIndexed: return DibIndex(h, x, y) * scale;
    case ckGreyAlpha: return (c == 0 ? DibIndex(h, x, y) : alpha) * scale;
    default: {
      if (c == 3) return alpha * scale;
      const std::uint8_t* bgr = DibBgr(h, x, y);
      // The bitmap has blue first and the file red first, so c = 0 takes bgr[2].
      return u[bgr[2 - c]] * scale;
    }
  }
}

void ExpectWrittenAsTheRulesSay(const TPNGObject& image, const WriteSetting& s, const Bytes& file) {
  StrictImage got;
  ASSERT_TRUE(StrictLibpngDecode(file, got)) << got.error;
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(got.warnings.empty()) << got.warnings.front();
  const TChunkIHDR& h = image.HeaderChunk();
  ASSERT_EQ(got.width, h.PixelsWide);
  ASSERT_EQ(got.height, h.PixelsHigh);
  ASSERT_EQ(got.colourType, h.ColourKind);
  ASSERT_EQ(got.bitDepth, h.SampleDepth == 2 ? 4 : h.SampleDepth);
  EXPECT_EQ(got.interlace, s.interlace);
  int wrong = 0;
  for (std::uint32_t y = 0; y < got.height; ++y) {
    for (std::uint32_t x = 0; x < got.width; ++x) {
      for (int c = 0; c < got.channels; ++c) {
        const int want = ExpectedSample(image, static_cast<int>(x), static_cast<int>(y), c);
        // Mismatches after the third are counted but not printed, so one shifted picture does not
        // flood the log.
        if (got.Sample(x, y, c) != want && ++wrong <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " sample " << c << ": " << got.Sample(x, y, c)
                        << ", want " << want;
      }
    }
  }
  // Palette colours are written through UngammaLut too.
  if (const auto* plte = image.OwnedChunks.FirstOfClass<TChunkPLTE>()) {
    ASSERT_EQ(got.palette.size(), static_cast<std::size_t>(plte->EntryCount) * 3);
    for (int i = 0; i < plte->EntryCount; ++i) {
      const RGBQUAD& e = h.DibInfo.bmiColors[i];
      EXPECT_EQ(got.palette[3 * i], image.UngammaLut[e.rgbRed]) << "entry " << i;
      EXPECT_EQ(got.palette[3 * i + 2], image.UngammaLut[e.rgbBlue]) << "entry " << i;
    }
  }
}

// One run of IDAT chunks, each but the last of `limit` bytes, the last not empty.
void ExpectCutAt(const Bytes& file, std::uint32_t limit) {
  const auto frames = ChunkFrames(file);
  std::vector<std::uint32_t> idat;
  std::string order;
  for (const auto& f : frames) {
    if (f.type == "IDAT") idat.push_back(f.length);
    // A letter is added only when the kind changes: IHDR IDAT IDAT IEND becomes "oDo". A second D
    // would mean that another chunk stands between the image data.
    if (order.empty() || order.back() != (f.type == "IDAT" ? 'D' : 'o'))
      order += f.type == "IDAT" ? 'D' : 'o';
  }
  ASSERT_FALSE(idat.empty());
  EXPECT_EQ(std::count(order.begin(), order.end(), 'D'), 1) << "IDAT chunks not in one run";
  for (std::size_t i = 0; i + 1 < idat.size(); ++i) EXPECT_EQ(idat[i], limit) << "chunk " << i;
  EXPECT_GT(idat.back(), 0u);
  EXPECT_LE(idat.back(), limit);
}

std::string ScratchName() {
  // The process id keeps test processes that run at the same time apart, and the counter does so
  // for the names within one process.
  static int n = 0;
  return (std::filesystem::temp_directory_path() /
          ("tollivex-write-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".png"))
      .string();
}

class WriteSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(WriteSuite, LibpngReadsWhatTheRulesSayUnderEverySetting) {
  TPNGObject image;
  Decode(image, ReadAll(kSuite + GetParam()));
  for (const WriteSetting& s : kSettings) {
    SCOPED_TRACE(testing::Message() << "filters " << int(s.filters) << " interlace "
                                    << int(s.interlace) << " limit " << s.idatLimit);
    image.AllowedFilters = s.filters;
    image.InterlaceKind = s.interlace;
    // SetLargestIdat raises a small limit to 65535, so 97 has to go straight into the field.
    if (s.idatLimit >= 65535) {
      image.SetLargestIdat(s.idatLimit);
    } else {
      image.IdatLimit = s.idatLimit;
    }
    const std::string path = ScratchName();
    image.SaveFile(path);
    const Bytes file = ReadAll(path);
    // The file is removed before the checks, so a failed one leaves nothing behind.
    std::filesystem::remove(path);
    ExpectWrittenAsTheRulesSay(image, s, file);
    ExpectCutAt(file, s.idatLimit);
  }
}

// Test names may hold only letters, digits and underscores, so the last four characters, ".png",
// are cut off.
INSTANTIATE_TEST_SUITE_P(PngSuite, WriteSuite, ::testing::ValuesIn(ReadableSuiteFiles()),
                         [](const auto& info) { return info.param.substr(0, info.param.size() - 4); });

// A one-row 8-bit grey picture of the given bytes.
void OneRowGrey(TPNGObject& image, const Bytes& row, std::uint32_t height = 1) {
  Bytes raw;
  // The rows are all alike, so with a height of 2 the Up filter turns the second one into zeros.
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    Append(raw, row);
  }
  Decode(image, SimplePng(IhdrBody(static_cast<std::uint32_t>(row.size()), height, 8, 0), raw));
}

Bytes ImageData(const TPNGObject& image) {
  bool ok = false;
  Bytes data = InflatedImageData(Encoded(image), ok);
  EXPECT_TRUE(ok) << "not one complete zlib stream";
  return data;
}

TEST(WriteFilters, ChoiceAndOutputsOnSmallRows) {
  struct Case {
    const char* what;
    std::uint8_t allowed;
    Bytes row;
    Bytes written;  // filter byte, then the row as written
  };
  // Differences wrap at 256: Paeth makes 50 after 100 into -50, written as 206, and 30 after 50
  // into 236. Average takes off half the left byte: 50 - 50 = 0 and 30 - 25 = 5. Where the writer
  // may choose, repeated bytes score. For 10 to 50 Sub gives five tens while None repeats nothing.
  // For 1, 2, 4, 8, 16, 32 Sub gives 1, 1, 2, 4, 8, 16, but the pair at the very start does not
  // score, so None is written.
  const Case cases[] = {
      {"the default: every row Sub", Set({rfSub}), {10, 20, 30, 40}, {1, 10, 10, 10, 10}},
      {"None alone", Set({rfNone}), {10, 20, 30, 40}, {0, 10, 20, 30, 40}},
      {"no filter at all writes None", 0, {10, 20, 30}, {0, 10, 20, 30}},
      {"Up over the zero row leaves the bytes", Set({rfUp}), {9, 8, 7}, {2, 9, 8, 7}},
      {"Average over the zero row takes half the left", Set({rfAverage}), {100, 50, 30}, {3, 100, 0, 5}},
      {"Paeth over the zero row takes the left", Set({rfPaeth}), {100, 50, 30}, {4, 100, 206, 236}},
      {"neither Sub nor Up scores: None, though not allowed", Set({rfSub, rfUp}),
       {1, 2, 4, 8, 16, 32}, {0, 1, 2, 4, 8, 16, 32}},
      {"None and Sub tie: the lower type", Set({rfNone, rfSub}), {5, 5, 5, 5, 5}, {0, 5, 5, 5, 5, 5}},
      {"Sub and Up tie: the lower type", Set({rfSub, rfUp}), {7, 7, 7, 7}, {1, 7, 0, 0, 0}},
      {"Sub scores more than None", Set({rfNone, rfSub}), {10, 20, 30, 40, 50}, {1, 10, 10, 10, 10, 10}},
      {"a repeat two bytes back counts", Set({rfNone, rfSub}), {3, 9, 3, 1, 3}, {0, 3, 9, 3, 1, 3}},
      {"a row of two bytes never scores", Set({rfSub, rfUp, rfPaeth}), {6, 6}, {0, 6, 6}},
      {"one allowed filter is used on such rows too", Set({rfUp}), {6}, {2, 6}},
      {"bits of unknown filter types are ignored", 0xE0 | Set({rfSub}), {10, 20}, {1, 10, 10}},
  };
  for (const Case& c : cases) {
    TPNGObject image;
    OneRowGrey(image, c.row);
    image.AllowedFilters = c.allowed;
    EXPECT_EQ(ImageData(image), c.written) << c.what;
  }
}

TEST(WriteFilters, LaterRowsFilterAgainstTheRowAbove) {
  TPNGObject image;
  OneRowGrey(image, {50, 60, 70}, 2);
  image.AllowedFilters = Set({rfUp});
  EXPECT_EQ(ImageData(image), (Bytes{2, 50, 60, 70, 2, 0, 0, 0}));
  image.AllowedFilters = Set({rfAverage});
  // In the first row only half the left byte is taken off, so 60 becomes 60 - 25 = 35. In the
  // second the byte above joins in: 50 - (0 + 50) / 2 = 25, 60 - (50 + 60) / 2 = 5, and 70 - (60 +
  // 70) / 2 = 5.
  EXPECT_EQ(ImageData(image), (Bytes{3, 50, 35, 40, 3, 25, 5, 5}));
  // Paeth: in the second row the byte above is the nearest guess.
  image.AllowedFilters = Set({rfPaeth});
  EXPECT_EQ(ImageData(image), (Bytes{4, 50, 10, 10, 4, 0, 0, 0}));
}

TEST(WriteFilters, FilterDistanceIsOnePixel) {
  // RGB, 2 pixels: Sub looks back 3 bytes.
  TPNGObject image;
  Decode(image, SimplePng(IhdrBody(2, 1, 8, 2), {0, 1, 2, 3, 11, 12, 13}));
  // The filters are left at their default, Sub. 11 - 1, 12 - 2 and 13 - 3 give the three tens; a
  // distance of one byte would give 11 - 3 = 8 first.
  EXPECT_EQ(ImageData(image), (Bytes{1, 1, 2, 3, 10, 10, 10}));
}

TEST(WriteInterlace, OnePixelHasDataInTheFirstPassOnly) {
  TPNGObject image;
  OneRowGrey(image, {77});
  image.InterlaceKind = 1;
  image.AllowedFilters = Set({rfNone, rfSub});
  // Passes two to seven hold no pixels and add nothing, not even a filter byte. A single byte
  // cannot score, so the choice falls on None.
  EXPECT_EQ(ImageData(image), (Bytes{0, 77}));
}

TEST(WriteInterlace, KindTwoWritesNoImageData) {
  TPNGObject image;
  OneRowGrey(image, {1, 2, 3});
  image.InterlaceKind = 2;
  std::string types;
  for (const auto& f : ChunkFrames(Encoded(image))) types += f.type + " ";
  // Kind 2 is neither plain nor Adam7. The write ends without an exception and simply has no IDAT
  // chunk.
  EXPECT_EQ(types, "IHDR IEND ");
}

TEST(WriteInterlace, NoRowsOrNoColumnsWriteTheEmptyStream) {
  for (auto [w, h] : {std::pair{0u, 4u}, std::pair{4u, 0u}, std::pair{0u, 0u}}) {
    for (std::uint8_t interlace : {0, 1}) {
      TPNGObject image;
      Decode(image, SimplePng(IhdrBody(w, h, 8, 6, interlace), {}));
      image.AllowedFilters = Set({rfNone, rfSub, rfUp, rfAverage, rfPaeth});
      const Bytes file = Encoded(image);
      bool ok = false;
      // libpng refuses a picture without width or height, so the data is inflated directly. There
      // must still be a complete zlib stream, one that holds no bytes.
      EXPECT_TRUE(InflatedImageData(file, ok).empty());
      EXPECT_TRUE(ok) << w << " x " << h << " interlace " << int(interlace);
    }
  }
}

// A picture whose stream at level 0 is about 250000 bytes.
void NoisePicture(TPNGObject& image) {
  const std::uint32_t w = 250, h = 333;
  Bytes raw;
  // The fixed seed gives the same bytes on each run, and the unsigned product wraps as the
  // generator needs. A row is 1 + 3 x 250 = 751 bytes, and 333 rows make 250083.
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (std::uint32_t i = 0; i < 3 * w; ++i) {
      seed = seed * 1664525u + 1013904223u;
      raw.push_back(static_cast<std::uint8_t>(seed >> 24));
    }
  }
  Decode(image, SimplePng(IhdrBody(w, h, 8, 2), raw));
  // Level 0 stores the bytes and filter None leaves them unchanged, so the stream is those bytes
  // plus a little framing. The chunk counts and the refused writes further down rely on that
  // length.
  image.DeflateLevel = 0;
  image.AllowedFilters = Set({rfNone});
}

TEST(WriteCuts, LargestIdatKeepsAtLeast65535AndCutsThere) {
  TPNGObject image;
  NoisePicture(image);
  // A limit below the floor is raised to it and not refused.
  image.SetLargestIdat(1000);
  EXPECT_EQ(image.IdatLimit, 65535u);
  image.SetLargestIdat(100000);
  EXPECT_EQ(image.IdatLimit, 100000u);
  const Bytes file = Encoded(image);
  std::vector<std::uint32_t> idat;
  for (const auto& f : ChunkFrames(file)) {
    if (f.type == "IDAT") idat.push_back(f.length);
  }
  ASSERT_EQ(idat.size(), 3u);
  EXPECT_EQ(idat[0], 100000u);
  EXPECT_EQ(idat[1], 100000u);
  // 250083 - 200000 leaves 50083 bytes, plus the headers of the stored blocks, whose number is up
  // to zlib; hence a range and not one value.
  EXPECT_GT(idat[2], 49000u);
  EXPECT_LT(idat[2], 52000u);
  StrictImage got;
  EXPECT_TRUE(StrictLibpngDecode(file, got)) << got.error;
  EXPECT_TRUE(got.warnings.empty());

  // A limit beyond the whole stream: one chunk, and no buffer of the limit's size.
  image.SetLargestIdat(0xFFFFFFFFu);
  EXPECT_EQ(image.IdatLimit, 0xFFFFFFFFu);
  ExpectCutAt(Encoded(image), 0xFFFFFFFFu);
}

TEST(WriteFailures, DeflaterThatCannotStartRaisesAndWritesNoImageData) {
  TPNGObject image;
  OneRowGrey(image, {1, 2, 3});
  // zlib takes levels up to 9, so the deflater fails at its start with Z_STREAM_ERROR, which is
  // -2.
  image.DeflateLevel = 10;
  TMemoryStream out;
  ExpectCodecError<EPNGZLIBError>([&] { image.EncodeStream(out); },
                                  LoadCodecString(kMsgZlibError) + "stream error (-2)");
  for (const auto& f : ChunkFrames(out.Data())) EXPECT_NE(f.type, "IDAT");
  // The failed write must leave the object usable: with a valid level the same picture can be
  // written.
  image.DeflateLevel = 9;
  EXPECT_NO_THROW(Encoded(image));
}

// Takes `room` bytes, then refuses every byte.
class FullStream final : public TStream {
 public:
  explicit FullStream(std::int64_t room) : room_(room) {}
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t count) override {
    // A short count is how this stream says it is full: with 10 bytes of room a write of 25 takes
    // 10, and the next one takes 0.
    const std::int64_t taken = std::min(count, room_);
    room_ -= taken;
    written_ += taken;
    return taken;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return written_; }

 private:
  std::int64_t room_;
  std::int64_t written_ = 0;
};

TEST(WriteFailures, StreamThatRefusesImageDataRaises) {
  TPNGObject image;
  NoisePicture(image);
  const std::size_t headerBytes = 8 + 25;  // signature and IHDR
  // The first room ends three bytes past IHDR, within the length field of the next chunk; the
  // second ends about 70000 bytes into the image data. A refusal has to be noticed in both places.
  for (std::int64_t room : {headerBytes + 3, headerBytes + 8 + 70000}) {
    FullStream full(static_cast<std::int64_t>(room));
    try {
      image.EncodeStream(full);
      ADD_FAILURE() << "the refused write went unnoticed";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Stream write error");
    }
  }
}

TEST(WriteFailures, PictureWithoutARowLayoutIsNotWritten) {
  TPNGObject image;
  OneRowGrey(image, {1, 2, 3});
  // PNG has no colour type 5, so no row layout exists for it. The header object is present, yet
  // the writer raises the same error as without one.
  image.HeaderChunk().ColourKind = 5;
  TMemoryStream out;
  ExpectCodecError<EPNGHeaderNotPresent>([&] { image.EncodeStream(out); }, kMsgNoHeader);
}

// libpng's alpha of every pixel, the tRNS key turned into alpha; rows from the top.
struct KeyAlpha {
  std::uint32_t width = 0, height = 0;
  int colourType = 0, bitDepth = 0, interlace = 0;
  // Four bytes per pixel with alpha last; a pixel of the key's colour has alpha 0.
  std::vector<std::uint8_t> rgba;
  std::string error;
  bool Clear(std::uint32_t x, std::uint32_t y) const { return rgba[(y * width + x) * 4 + 3] == 0; }
};

void IgnoreWarning(png_structp, png_const_charp) {}

bool RunKeyAlpha(png_structp png, png_infop info, KeyAlpha* out, std::vector<png_bytep>* rows) {
  // libpng reports an error by jumping back to this line, which runs no destructors. That is why
  // the row vector belongs to the caller and this function has no local object that would need
  // one.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  // Taken before the transformations are asked for, so bitDepth is the file's own and not the 8
  // bits of the result.
  KeepHeader(png, info, *out);
  // libpng compares the full 16-bit samples with the key and cuts them to 8 bits afterwards. These
  // requests have to come before png_read_update_info, which settles the row format.
  png_set_tRNS_to_alpha(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Three channels would mean that no key was applied. png_error then jumps to the setjmp above,
  // and the buffer below can count on four bytes per pixel.
  if (png_get_channels(png, info) != 4) png_error(png, "no alpha after the key");
  out->rgba.assign(static_cast<std::size_t>(out->width) * out->height * 4, 0);
  rows->resize(out->height);
  for (png_uint_32 y = 0; y < out->height; ++y)
    (*rows)[y] = out->rgba.data() + static_cast<std::size_t>(y) * out->width * 4;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

TEST(WriteKey, SixteenBitKeysStayOnEveryPixelHeldAsKeyColoured) {
  // The 16-bit files with a key in both conformance sets, and how many pixels come back
  // clear beyond those libpng takes for the key: one of 0xFEFE in the RGB files with gAMA
  // 1.0, which shows it as the white of the key and writes it as 0xFF00 through the inverse
  // table. Grey is written without gamma: its 0xFEFE pixel becomes 0xFE00 and stays opaque.
  const std::string contrib = std::string(TOLLIVEX_TESTDATA) + "/libpng-contrib/";
  const std::pair<std::string, int> files[] = {
      {kSuite + "tbbn2c16.png", 1},     {kSuite + "tbgn2c16.png", 1},
      {kSuite + "tbwn0g16.png", 0},     {contrib + "ftbbn2c16.png", 1},
      {contrib + "ftbgn2c16.png", 1},   {contrib + "ftbwn0g16.png", 0},
      {contrib + "iftbbn2c16.png", 0},  {contrib + "iftbgn2c16.png", 0},
      {contrib + "iftbwn0g16.png", 0},
  };
  for (const auto& [path, joined] : files) {
    SCOPED_TRACE(path);
    const Bytes original = ReadAll(path);
    KeyAlpha before, after;
    ASSERT_TRUE(ReadFromMemoryWith(original, before, IgnoreWarning, RunKeyAlpha)) << before.error;
    ASSERT_EQ(before.bitDepth, 16);
    TPNGObject image;
    Decode(image, original);
    ASSERT_NE(image.OwnedChunks.FirstOfClass<TChunktRNS>(), nullptr);
    // A white sample 0xFFFF is written as 0xFF00, so a white key has to be written as 0xFF00 too,
    // or its pixels would no longer match it.
    const Bytes written = Encoded(image);
    ASSERT_TRUE(ReadFromMemoryWith(written, after, IgnoreWarning, RunKeyAlpha)) << after.error;
    ASSERT_EQ(after.width, before.width);
    int clearBefore = 0, clearAfter = 0;
    const COLORREF key = image.ImageKeyColor();
    for (std::uint32_t y = 0; y < after.height; ++y) {
      for (std::uint32_t x = 0; x < after.width; ++x) {
        clearBefore += before.Clear(x, y);
        clearAfter += after.Clear(x, y);
        // Clear before stays clear; clear after was held as key-coloured.
        if (before.Clear(x, y)) {
          EXPECT_TRUE(after.Clear(x, y)) << x << "," << y;
        }
        if (after.Clear(x, y)) {
          // The rewrite may join pixels that look alike in the picture, but a pixel of another
          // colour must not become clear.
          EXPECT_EQ(image.ReadPixel(x, y), key) << x << "," << y;
        }
      }
    }
    EXPECT_GT(clearBefore, 0);
    EXPECT_EQ(clearAfter, clearBefore + joined);
  }
}

}  // namespace
