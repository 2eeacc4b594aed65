/*
 * Exercises the animation writing calls of libpng by producing whole files in memory and taking
 * them apart again. A Writer drives the calls in the order start, then head, image and tail for
 * each frame, then end, and turns libpng's error jump into a false result from Run. Successful
 * output is split into chunks, checked field by field and decoded frame by frame with the stock
 * library. The parameterised cases break one rule at a time and look only at whether the error
 * return was taken.
 */
#include "apng/ApngWrite.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "PngChunks.h"

namespace {

using pngcheck::Be16;
using pngcheck::Be32;
using pngcheck::Chunk;

// A frame as the caller hands it over: its rectangle, timing, operations and RGBA rows.
struct Frame {
  Frame(png_uint_32 w, png_uint_32 h, png_uint_32 atX, png_uint_32 atY, std::uint8_t seed,
        png_uint_16 num = 1, png_uint_16 den = 10, png_byte disposeOp = 0, png_byte blendOp = 0)
      : width(w), height(h), x(atX), y(atY), delayNum(num), delayDen(den), dispose(disposeOp),
        blend(blendOp), rgba(std::size_t{w} * h * 4) {
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      // The row term matters: in a 64-pixel-wide frame a row is 256 bytes, and 256 * 7 is a
      // multiple of 256, so without it all rows would be equal and a mixed-up row order would go
      // unseen. With seed 1, row 0 starts with 1 and row 1 with 14.
      rgba[i] = static_cast<std::uint8_t>(seed + i * 7 + (i / 4) / w * 13);
    }
  }
  png_uint_32 width, height, x, y;
  png_uint_16 delayNum, delayDen;
  png_byte dispose, blend;
  std::vector<std::uint8_t> rgba;
};

// One animation being written into memory; the structures go on every way out.
class Writer {
 public:
  Writer(png_uint_32 width, png_uint_32 height, int level) : width_(width), height_(height) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info_ = png_create_info_struct(png_);
    // libpng keeps this object's address and hands it back to Append, which is why a Writer can't
    // be copied. No error return is armed yet at this point; Run does that.
    png_set_write_fn(png_, this, &Writer::Append, &Writer::Flush);
    level_ = level;
  }
  // Also runs after an error return, when a frame may be only partly written.
  ~Writer() { png_destroy_animation_write_struct(&png_, &info_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // After this many bytes the output fails, as a full disk would.
  void FailAfter(std::size_t bytes) { failAfter_ = bytes; }

  // True when `steps` ran to the end, false when libpng's error return was taken.
  bool Run(const std::function<void(Writer&)>& steps) { return Armed(*this, steps); }

  void Start(png_uint_32 frames, png_uint_32 plays) {
    png_set_animation_compression_level(png_, level_);
    png_set_IHDR(png_, info_, width_, height_, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The result is kept because a refused control is told by a return of 0, and the steps after
    // it still run.
    controlSet_ = png_set_acTL(png_, info_, frames, plays);
    png_write_info(png_, info_);
  }

  // The row pointers live in a member because Image passes them again after Head has returned.
  // They point into the frame's own buffer, so the frame must outlive both calls.
  void Head(Frame& f) {
    rows_.clear();
    for (png_uint_32 j = 0; j < f.height; ++j) {
      rows_.push_back(f.rgba.data() + std::size_t{j} * f.width * 4);
    }
    // With a height of 0 the vector would be empty and its data() could be null. One entry keeps
    // the array pointer valid, so the zero height itself is what gets tested.
    if (rows_.empty()) rows_.push_back(nullptr);
    png_write_frame_head(png_, info_, rows_.data(), f.width, f.height, f.x, f.y, f.delayNum,
                         f.delayDen, f.dispose, f.blend);
  }
  void Image() { png_write_frame_image(png_, rows_.data()); }
  void Tail() { png_write_frame_tail(png_, info_); }
  void Whole(Frame& f) {
    Head(f);
    Image();
    Tail();
  }
  void End() { png_write_end(png_, info_); }

  png_uint_32 controlSet() const { return controlSet_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  // setjmp sits in the function that calls the steps, so its stack frame is still alive when
  // libpng jumps back. The jump runs no destructors; steps must therefore leave no local object
  // that needs one, and the vectors they fill belong to the Writer.
  static bool Armed(Writer& w, const std::function<void(Writer&)>& steps) {
    if (setjmp(png_jmpbuf(w.png_))) return false;
    steps(w);
    return true;
  }
  static void Append(png_structp png, png_bytep data, size_t length) {
    auto* self = static_cast<Writer*>(png_get_io_ptr(png));
    // A piece that would pass the limit is refused whole, so bytes_ never grows beyond failAfter_.
    // png_error doesn't return: it jumps back to Armed.
    if (self->bytes_.size() + length > self->failAfter_) png_error(png, "Write Error");
    self->bytes_.insert(self->bytes_.end(), data, data + length);
  }
  static void Flush(png_structp) {}

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  png_uint_32 width_, height_;
  int level_;
  png_uint_32 controlSet_ = 0;
  std::size_t failAfter_ = SIZE_MAX;
  std::vector<png_bytep> rows_;
  std::vector<std::uint8_t> bytes_;
};

std::vector<Chunk> Chunks(const Writer& w) {
  std::string problem;
  auto chunks = pngcheck::ParseChunks(w.bytes(), &problem);
  // A damaged file is recorded as a failure and the test goes on, since GoogleTest's ASSERT macros
  // can't be used in a function that returns a value.
  EXPECT_EQ(problem, "");
  return chunks;
}

// Frame `index` of the animation made into a PNG of its own (its size in IHDR, its image
// data as IDAT), so that the stock libpng can decode what the frame holds.
std::vector<std::uint8_t> FrameAsPng(const std::vector<Chunk>& chunks, std::size_t index,
                                     std::vector<std::uint8_t>* stream) {
  std::vector<std::uint8_t> ihdr;
  // SIZE_MAX means that no fcTL has been seen yet; the first one turns it into frame 0.
  std::size_t frame = SIZE_MAX;
  stream->clear();
  for (const Chunk& c : chunks) {
    if (c.type == "IHDR") ihdr = c.data;
    if (c.type == "fcTL") {
      frame = frame == SIZE_MAX ? 0 : frame + 1;
      // Bytes 4 to 11 of fcTL hold width and height, after the sequence number. They replace the
      // first 8 bytes of IHDR, and the bit depth, colour type and other settings stay those of the
      // canvas.
      if (frame == index) std::copy(c.data.begin() + 4, c.data.begin() + 12, ihdr.begin());
    }
    if (frame != index) continue;
    if (c.type == "IDAT") stream->insert(stream->end(), c.data.begin(), c.data.end());
    // fdAT opens with a 4-byte sequence number that isn't part of the zlib stream; IDAT has none.
    if (c.type == "fdAT") stream->insert(stream->end(), c.data.begin() + 4, c.data.end());
  }
  std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
  auto put = [&png](const char* type, const std::vector<std::uint8_t>& data) {
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    const std::uint8_t len[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                                 std::uint8_t(n >> 8), std::uint8_t(n)};
    png.insert(png.end(), len, len + 4);
    // Kept as an offset because the inserts may move the buffer. The CRC covers type and data but
    // not the length before them.
    const std::size_t from = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, &png[from], static_cast<uInt>(png.size() - from));
    const std::uint8_t c[4] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16),
                               std::uint8_t(crc >> 8), std::uint8_t(crc)};
    png.insert(png.end(), c, c + 4);
  };
  put("IHDR", ihdr);
  put("IDAT", *stream);
  put("IEND", {});
  return png;
}

TEST(ApngWrite, ThreeFramesGiveTheChunksFieldsAndSequenceNumbers) {
  // Level 0 keeps the data large, so a 64 x 64 frame needs several image data chunks.
  Writer w(64, 64, 0);
  Frame f0(64, 64, 0, 0, 1);
  // Width and height, x and y, and the two delay numbers all differ, so swapped fields would show.
  // Dispose and blend are equal here and differ in f2.
  Frame f1(32, 16, 8, 4, 2, 3, 20, 1, 1);
  Frame f2(64, 64, 0, 0, 3, 0, 2, 2, 0);
  ASSERT_TRUE(w.Run([&](Writer& x) {
    x.Start(3, 7);
    x.Whole(f0);
    x.Whole(f1);
    x.Whole(f2);
    x.End();
  }));
  EXPECT_EQ(w.controlSet(), 1u);

  const auto chunks = Chunks(w);
  // Nine is the least possible: IHDR, acTL, three fcTL, at least one data chunk for each frame,
  // and IEND.
  ASSERT_GE(chunks.size(), 9u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  ASSERT_EQ(chunks[1].type, "acTL");
  EXPECT_EQ(Be32(&chunks[1].data[0]), 3u);
  EXPECT_EQ(Be32(&chunks[1].data[4]), 7u);
  EXPECT_EQ(chunks.back().type, "IEND");

  // One count over fcTL and fdAT; IDAT only in the first frame, and nothing else.
  std::uint32_t expectSequence = 0;
  std::vector<std::vector<std::uint8_t>> heads;
  std::vector<int> dataChunks;
  // Starts after IHDR and acTL and stops before IEND, which are checked above.
  for (std::size_t i = 2; i + 1 < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    if (c.type == "fcTL") {
      ASSERT_EQ(c.data.size(), 26u);
      EXPECT_EQ(Be32(&c.data[0]), expectSequence++);
      heads.push_back(c.data);
      dataChunks.push_back(0);
    } else if (c.type == "IDAT") {
      EXPECT_EQ(heads.size(), 1u);
      ++dataChunks.back();
    } else if (c.type == "fdAT") {
      EXPECT_GT(heads.size(), 1u);
      EXPECT_EQ(Be32(&c.data[0]), expectSequence++);
      ++dataChunks.back();
    } else {
      ADD_FAILURE() << "unexpected chunk " << c.type;
    }
  }
  ASSERT_EQ(heads.size(), 3u);
  // The rows take 64 * (1 + 64 * 4) = 16448 bytes before any zlib overhead. Two pieces of 8192
  // hold 16384, so a third is needed.
  EXPECT_EQ(dataChunks[2], 3) << "a 16 KiB stream comes in pieces of libpng's 8 KiB";

  const Frame* frames[] = {&f0, &f1, &f2};
  for (std::size_t i = 0; i < 3; ++i) {
    const Frame& f = *frames[i];
    const auto& h = heads[i];
    EXPECT_EQ(Be32(&h[4]), f.width);
    EXPECT_EQ(Be32(&h[8]), f.height);
    EXPECT_EQ(Be32(&h[12]), f.x);
    EXPECT_EQ(Be32(&h[16]), f.y);
    EXPECT_EQ(Be16(&h[20]), f.delayNum);
    EXPECT_EQ(Be16(&h[22]), f.delayDen);
    EXPECT_EQ(h[24], f.dispose);
    EXPECT_EQ(h[25], f.blend);

    // Each frame's data is one zlib stream of stored blocks, holding exactly its rows.
    std::vector<std::uint8_t> stream;
    const auto alone = FrameAsPng(chunks, i, &stream);
    ASSERT_GT(stream.size(), 2u);
    // The first two bytes are the zlib header. In the third, bit 0 marks the last block and the
    // next two bits give the block type, 0 being stored.
    EXPECT_EQ((stream[2] >> 1) & 3, 0) << "frame " << i << " not stored at level 0";
    // Each row has one filter byte before its pixels: 16 * (1 + 32 * 4) = 2064 bytes for f1.
    EXPECT_EQ(pngcheck::InflateAll(stream).size(), std::size_t{f.height} * (1 + f.width * 4));
    const auto decoded = pngcheck::DecodeWithLibpng(alone);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_EQ(decoded.rgba, f.rgba) << "frame " << i;
  }
}

TEST(ApngWrite, StockLibpngReadsTheFirstFrameAsTheImageWithoutWarning) {
  Writer w(20, 10, 9);
  Frame f0(20, 10, 0, 0, 40);
  // Touches both far edges of the canvas exactly: 15 + 5 = 20 and 5 + 5 = 10.
  Frame f1(5, 5, 15, 5, 90, 1, 1, 1, 1);
  ASSERT_TRUE(w.Run([&](Writer& x) {
    x.Start(2, 0);
    x.Whole(f0);
    x.Whole(f1);
    x.End();
  }));
  const auto decoded = pngcheck::DecodeWithLibpng(w.bytes());
  ASSERT_TRUE(decoded.ok) << decoded.message;
  EXPECT_FALSE(decoded.warned) << decoded.message;
  EXPECT_EQ(decoded.width, 20u);
  EXPECT_EQ(decoded.height, 10u);
  EXPECT_EQ(decoded.rgba, f0.rgba);
}

TEST(ApngWrite, DefaultLevelIsAccepted) {
  // -1 is zlib's own value for its default level; the LevelMinusTwo case below takes the next
  // value down.
  Writer w(4, 4, -1);
  Frame f0(4, 4, 0, 0, 0);
  EXPECT_TRUE(w.Run([&](Writer& x) {
    x.Start(1, 0);
    x.Whole(f0);
    x.End();
  }));
}

// Each case: what it does to a 16 x 8 canvas announced with two frames, and whether the
// error return is taken.
struct Refusal {
  const char* name;
  int level;
  png_uint_32 plays;
  // Runs after Start, with the first and the later frame, both of which it may alter before
  // handing them over.
  std::function<void(Writer&, Frame&, Frame&)> steps;
  bool refused;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ApngRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ApngRefusal, EndsInTheErrorReturnOrNot) {
  const Refusal& r = GetParam();
  Writer w(16, 8, r.level);
  Frame first(16, 8, 0, 0, 5);
  // Fits the 16 x 8 canvas with nothing to spare (12 + 4 = 16, 4 + 4 = 8), so a shift of one pixel
  // is enough to push it out.
  Frame later(4, 4, 12, 4, 6);
  const bool completed = w.Run([&](Writer& x) {
    // Start is inside the guarded steps because it can be the refused part itself: the two bad
    // level cases add no steps of their own.
    x.Start(2, r.plays);
    r.steps(x, first, later);
  });
  EXPECT_EQ(!completed, r.refused);
}

// Cases about a later frame must complete the first one, or the head under test would be judged as
// a first frame or as out of order.
void FirstFrame(Writer& x, Frame& first) { x.Whole(first); }

// The accepted cases sit right beside a refused one, such as level 9 beside 10, so a check that is
// too strict fails as well. In a refused case everything before the offending call has to be
// valid, since the test can't tell which call took the error return.
const Refusal kRefusals[] = {
    {"LevelTen", 10, 0, [](Writer&, Frame&, Frame&) {}, true},
    {"LevelMinusTwo", -2, 0, [](Writer&, Frame&, Frame&) {}, true},
    {"LevelNine", 9, 0, [](Writer& x, Frame& a, Frame&) { FirstFrame(x, a); }, false},
    {"PlayCountAbove31Bits", 6, 0x80000000u,
     [](Writer& x, Frame& a, Frame&) { x.Head(a); }, true},
    {"PlayCountAt31Bits", 6, 0x7FFFFFFFu, [](Writer& x, Frame& a, Frame&) { x.Head(a); },
     false},
    {"FirstFrameOffset", 6, 0,
     [](Writer& x, Frame& a, Frame&) {
       // 5 + 11 = 16 still fits the canvas, so a check of the right edge alone wouldn't refuse
       // this frame.
       a.x = 5;
       a.width = 11;
       x.Head(a);
     },
     true},
    {"FirstFrameSmaller", 6, 0,
     [](Writer& x, Frame& a, Frame&) {
       a.height = 7;
       x.Head(a);
     },
     true},
    {"LaterFrameFits", 6, 0,
     [](Writer& x, Frame& a, Frame& b) {
       FirstFrame(x, a);
       x.Whole(b);
     },
     false},
    {"LaterFrameZeroWidth", 6, 0,
     [](Writer& x, Frame& a, Frame& b) {
       FirstFrame(x, a);
       b.width = 0;
       x.Head(b);
     },
     true},
    {"LaterFrameZeroHeight", 6, 0,
     [](Writer& x, Frame& a, Frame& b) {
       FirstFrame(x, a);
       b.height = 0;
       x.Head(b);
     },
     true},
    {"LaterFramePastTheRightEdge", 6, 0,
     [](Writer& x, Frame& a, Frame& b) {
       FirstFrame(x, a);
       // 13 + 4 = 17, one pixel beyond the width of 16.
       b.x = 13;
       x.Head(b);
     },
     true},
    {"LaterFramePastTheBottom", 6, 0,
     [](Writer& x, Frame& a, Frame& b) {
       FirstFrame(x, a);
       b.y = 5;
       x.Head(b);
     },
     true},
    {"LaterFrameWrappingOffset", 6, 0,
     [](Writer& x, Frame& a, Frame& b) {
       // A negative x handed over as unsigned; x + width wraps to a small number in 32 bits.
       FirstFrame(x, a);
       // 0xFFFFFFFE + 4 wraps to 2, which a plain sum compared with 16 would accept.
       b.x = 0xFFFFFFFEu;
       x.Head(b);
     },
     true},
    {"LaterFrameWiderThanTheCanvas", 6, 0,
     [](Writer& x, Frame& a, Frame& b) {
       FirstFrame(x, a);
       // Moved to the left edge so that the width of 17 alone is at fault.
       b.x = 0;
       b.width = 17;
       x.Head(b);
     },
     true},
    {"MoreFramesThanAnnounced", 6, 0,
     [](Writer& x, Frame& a, Frame& b) {
       FirstFrame(x, a);
       x.Whole(b);
       // Two frames are announced and written by now, so this third head is the one too many.
       x.Head(b);
     },
     true},
    {"DisposeThree", 6, 0,
     [](Writer& x, Frame& a, Frame&) {
       a.dispose = 3;
       x.Head(a);
     },
     true},
    {"BlendTwo", 6, 0,
     [](Writer& x, Frame& a, Frame&) {
       a.blend = 2;
       x.Head(a);
     },
     true},
    {"HeadTwice", 6, 0,
     [](Writer& x, Frame& a, Frame&) {
       x.Head(a);
       // Two frames are announced, so the count isn't exceeded; what is wrong is a second head
       // before the first frame has its image and tail.
       x.Head(a);
     },
     true},
    {"ImageWithoutHead", 6, 0, [](Writer& x, Frame&, Frame&) { x.Image(); }, true},
    {"ImageTwice", 6, 0,
     [](Writer& x, Frame& a, Frame&) {
       x.Head(a);
       x.Image();
       x.Image();
     },
     true},
    {"TailWithoutImage", 6, 0,
     [](Writer& x, Frame& a, Frame&) {
       x.Head(a);
       x.Tail();
     },
     true},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ApngRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApngWrite, RefusedPlayCountLeavesOutTheAnimationControl) {
  Writer w(2, 2, 6);
  Frame f0(2, 2, 0, 0, 0);
  EXPECT_FALSE(w.Run([&](Writer& x) {
    x.Start(1, 0xFFFFFFFFu);
    x.Whole(f0);
  }));
  EXPECT_EQ(w.controlSet(), 0u);
  const auto chunks = Chunks(w);
  // IHDR alone in the output shows that writing got past the refused control, and that the error
  // return was taken before any frame chunk was written.
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].type, "IHDR");
}

TEST(ApngWrite, ControlWithoutFramesOrSetTwiceIsNotSet) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // No error return is armed here, so these refusals have to come as a result of 0; a libpng error
  // would end the program. Neither refused call counts as setting the control, since the third is
  // still accepted.
  EXPECT_EQ(png_set_acTL(png, info, 0, 0), 0u);
  EXPECT_EQ(png_set_acTL(png, info, 0x80000000u, 0), 0u);
  EXPECT_EQ(png_set_acTL(png, info, 2, 0), 1u);
  EXPECT_EQ(png_set_acTL(png, info, 2, 0), 0u);
  png_destroy_animation_write_struct(&png, &info);
  EXPECT_EQ(png, nullptr);
  EXPECT_EQ(info, nullptr);
}

// A write that fails while a later frame's data is moved out of its encoder comes back
// through the caller's error return; destroying then frees the encoder as well (the leak
// check of the sanitizer build sees to that).
TEST(ApngWrite, WriteFailureInsideALaterFrameReturnsAndReleases) {
  Frame f0(40, 40, 0, 0, 1);
  Frame f1(40, 40, 0, 0, 2);
  std::size_t firstFrameEnd = 0;
  {
    // Measures where the first frame ends. The second Writer uses the same size, level and frame,
    // so its output reaches the same length at that point.
    Writer probe(40, 40, 0);
    ASSERT_TRUE(probe.Run([&](Writer& x) {
      x.Start(2, 0);
      x.Whole(f0);
    }));
    firstFrameEnd = probe.bytes().size();
  }
  Writer w(40, 40, 0);
  // The next fcTL takes 26 + 12 = 38 bytes and fits in the 100. The stored rows, 40 * (1 + 40 * 4)
  // = 6440 bytes, don't, so the failure falls in the second frame's image data.
  w.FailAfter(firstFrameEnd + 100);
  EXPECT_FALSE(w.Run([&](Writer& x) {
    x.Start(2, 0);
    x.Whole(f0);
    x.Whole(f1);
    x.End();
  }));
  EXPECT_LE(w.bytes().size(), firstFrameEnd + 100);
}

}  // namespace
