// Time and text chunks, and the one-call inflate and deflate behind the compressed text.

#include <gtest/gtest.h>

#include "PngTestSupport.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkText.h"
#include "pngimage/ChunktIME.h"
#include "pngimage/IdatPipe.h"
#include "pngimage/PngImage.h"

namespace {

// Feeds time and text chunk bodies to the chunk classes and checks the fields they end up with and
// the frames they write. ReadChunk wraps a body in a chunk frame, places the stream behind its
// length and type and lets ReadBody parse it; Written returns the whole frame that a chunk writes.
// The bound on inflated text is tested with a complete file through Decode, because it is shared
// by the chunks of one image. InflateBlock and DeflateBlock are called directly at the end.
template <class T>
std::unique_ptr<T> ReadChunk(TPNGObject& image, const std::string& type, const Bytes& body) {
  auto c = std::make_unique<T>(&image);
  TMemoryStream stream(Chunk(type, body));
  // ReadBody starts at the body and gets type and size as arguments, so the 4 length bytes and 4
  // type bytes are skipped.
  stream.Seek(8, TSeekOrigin::soBeginning);
  const auto tag = Text(type);
  EXPECT_TRUE(c->ReadBody(stream, tag.data(), static_cast<std::int32_t>(body.size())));
  return c;
}

Bytes Written(TChunk& c) {
  TMemoryStream out;
  c.WriteChunk(out);
  return out.Data();
}

// With an empty key the result is a zero byte and the rest, which the compressed cases use as
// method byte 0: Join("k", Join("", z)) is k, 0, 0, z.
Bytes Join(const std::string& key, const Bytes& rest) {
  Bytes b = Text(key);
  b.push_back(0);
  Append(b, rest);
  return b;
}

TEST(TimeChunk, SevenBytesOrNothing) {
  TPNGObject image;
  // The year is two bytes, high byte first: 7 x 256 + 218 = 2010. Second 60, a leap second, is
  // kept.
  const Bytes body = {7, 218, 12, 31, 23, 59, 60};
  auto t = ReadChunk<TChunktIME>(image, "tIME", body);
  EXPECT_EQ(t->TimeYear, 2010);
  EXPECT_EQ(t->TimeMonth, 12);
  EXPECT_EQ(t->TimeDay, 31);
  EXPECT_EQ(t->TimeHour, 23);
  EXPECT_EQ(t->TimeMinute, 59);
  EXPECT_EQ(t->TimeSecond, 60);
  EXPECT_EQ(Written(*t), Chunk("tIME", body));
  TChunktIME copy(&image);
  copy.CopyChunk(*t);
  EXPECT_EQ(Written(copy), Chunk("tIME", body));
  // A body of another length still counts as read, but the fields stay 0 and do not take the
  // nines.
  for (std::size_t n : {6u, 8u}) {
    auto odd = ReadChunk<TChunktIME>(image, "tIME", Bytes(n, 9));
    EXPECT_EQ(odd->TimeYear + odd->TimeMonth + odd->TimeDay + odd->TimeSecond, 0);
  }
}

TEST(TextChunk, KeyAndValue) {
  struct Case {
    Bytes body;
    std::string key, value;
  };
  // The first zero byte ends the key, and later ones belong to the value. Without a zero byte six
  // letters become the key, while a body of two bytes gives neither key nor value.
  const Case cases[] = {
      {Join("Title", Text("Hello")), "Title", "Hello"},
      {{'a', 'b'}, "", ""},
      {{'a', 'b', 0}, "ab", ""},
      {Join("k", {'x', 0, 'y'}), "k", std::string("x\0y", 3)},
      {Text("nozero"), "nozero", ""},
  };
  TPNGObject image;
  for (const auto& c : cases) {
    auto t = ReadChunk<TChunktEXt>(image, "tEXt", c.body);
    EXPECT_EQ(t->TextKey, c.key);
    EXPECT_EQ(t->TextValue, c.value);
  }
  auto t = ReadChunk<TChunktEXt>(image, "tEXt", Join("Title", Text("Hello")));
  EXPECT_EQ(Written(*t), Chunk("tEXt", Join("Title", Text("Hello"))));
}

TEST(CompressedTextChunk, LenientReading) {
  struct Case {
    const char* what;
    Bytes body;
    std::string key, value;
  };
  Bytes damaged = Zlib(Text("some text to squeeze, some text to squeeze"));
  // The damage spares the two header bytes, the first data byte and the four checksum bytes at the
  // end, so inflating starts normally and fails in the data.
  for (std::size_t i = 3; i < damaged.size() - 4; ++i) damaged[i] ^= 0x5A;
  Bytes method1 = Join("k", {1});
  Append(method1, Zlib(Text("x")));
  const Case cases[] = {
      {"sound", Join("Comment", Join("", Zlib(Text("deflated words")))), "Comment", "deflated words"},
      {"method 1", method1, "k", ""},
      {"damaged data", Join("k", Join("", damaged)), "k", ""},
      {"three bytes read as text", {'a', 0, 'z'}, "a", "z"},
      {"zero byte last", {'a', 'b', 'c', 0}, "abc", ""},
      {"method byte last", {'a', 'b', 0, 0}, "ab", ""},
      {"no zero byte", Text("abcdef"), "abcdef", ""},
  };
  TPNGObject image;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto z = ReadChunk<TChunkzTXt>(image, "zTXt", c.body);
    EXPECT_EQ(z->TextKey, c.key);
    EXPECT_EQ(z->TextValue, c.value);
  }
}

TEST(CompressedTextChunk, WritesAnEmptyTextAsOneBlank) {
  TPNGObject image;
  TChunkzTXt z(&image);
  z.TextKey = "k";
  const Bytes frame = Written(z);
  // Writing changes the chunk itself: its empty value has become the blank that went into the
  // frame.
  EXPECT_EQ(z.TextValue, " ");
  TMemoryStream in(frame);
  in.Seek(8, TSeekOrigin::soBeginning);
  TChunkzTXt back(&image);
  const std::uint8_t tag[4] = {'z', 'T', 'X', 't'};
  // The body is the frame less 12 bytes, four each for length, type and CRC.
  back.ReadBody(in, tag, static_cast<std::int32_t>(frame.size() - 12));
  EXPECT_EQ(back.TextKey, "k");
  EXPECT_EQ(back.TextValue, " ");
}

TEST(CompressedTextChunk, TheTextsOfOneImageShareOneBound) {
  // A 1 x 1 picture with texts of 48 MiB and 15 MiB, within the bound together; then one
  // of 2 MiB that would cross it, a small one after the bound is spent, and a plain text,
  // which is not inflated and so not bounded. The file itself is a few hundred kilobytes.
  const std::size_t mib = std::size_t{1} << 20;
  // 48 + 15 = 63 MiB fit, and 2 more would make 65. The third text comes back empty, and so does
  // the fourth with its mere 1000 bytes, because crossing the bound uses it up.
  const std::size_t sizes[] = {48 * mib, 15 * mib, 2 * mib, 1000};
  ASSERT_LT(sizes[0] + sizes[1], kMaxInflatedText);
  ASSERT_GT(sizes[0] + sizes[1] + sizes[2], kMaxInflatedText);
  Bytes file = Signature();
  Append(file, Chunk("IHDR", IhdrBody(1, 1, 8, 0)));
  Append(file, Chunk("IDAT", Zlib({0, 0})));
  for (std::size_t i = 0; i < 4; ++i) {
    Append(file, Chunk("zTXt", Join("k" + std::to_string(i), Join("", Zlib(Bytes(sizes[i], 'a'), 9)))));
  }
  Append(file, Chunk("tEXt", Join("plain", Text("still read"))));
  Append(file, Chunk("IEND", {}));
  ASSERT_LT(file.size(), mib);

  const auto texts = [](const TPNGObject& image) {
    std::vector<std::size_t> lengths;
    for (std::uint32_t i = 0; i < image.OwnedChunks.ItemCount(); ++i) {
      // The cast matches zTXt chunks as well as tEXt, so five lengths are collected, in file
      // order.
      if (const auto* t = dynamic_cast<const TChunktEXt*>(image.OwnedChunks.ChunkAt(i)))
        lengths.push_back(t->TextValue.size());
    }
    return lengths;
  };
  const std::vector<std::size_t> expected = {sizes[0], sizes[1], 0, 0, 10};
  TPNGObject image, other;
  Decode(image, file);
  EXPECT_EQ(texts(image), expected);
  // The bound is each image's own, and a new load starts it afresh.
  Decode(other, file);
  EXPECT_EQ(texts(other), expected);
  Decode(image, file);
  EXPECT_EQ(texts(image), expected);
}

TEST(InflateBlock, WholeStreamsPiecesAndFailures) {
  Bytes out;
  std::string error;
  const Bytes abc = Zlib(Text("abc"));
  ASSERT_TRUE(InflateBlock(abc.data(), static_cast<std::int32_t>(abc.size()), out, error));
  EXPECT_EQ(out, Text("abc"));

  Bytes thousand(1000);
  for (int i = 0; i < 1000; ++i) thousand[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  const Bytes packed = Zlib(thousand);
  out.clear();
  ASSERT_TRUE(InflateBlock(packed.data(), static_cast<std::int32_t>(packed.size()), out, error));
  EXPECT_EQ(out, thousand);

  out.clear();
  // Six bytes short, the stream lacks its four checksum bytes and the end of its data. This fails
  // without a message, and `out` keeps the part that was inflated.
  EXPECT_FALSE(InflateBlock(packed.data(), static_cast<std::int32_t>(packed.size() - 6), out, error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(out.empty());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), thousand.begin()));

  out.clear();
  const Bytes plain = Text("abc");
  EXPECT_FALSE(InflateBlock(plain.data(), 3, out, error));
  // zlib wants the first two bytes, read as one 16-bit number, to be a multiple of 31; "ab" is
  // 24930, which leaves 6.
  EXPECT_EQ(error, "incorrect header check");

  // A stream that asks for a preset dictionary: header 78 BB with FDICT set, then an id.
  const Bytes dict = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
  // 0x78BB is 30907 = 31 x 997, so this header passes that check and the call fails for want of
  // the dictionary.
  EXPECT_FALSE(InflateBlock(dict.data(), static_cast<std::int32_t>(dict.size()), out, error));
  EXPECT_FALSE(InflateBlock(abc.data(), 0, out, error));
}

TEST(DeflateBlock, LongOutputMakesOneStream) {
  Bytes text(5000);
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  Bytes packed, back;
  std::string error;
  ASSERT_TRUE(DeflateBlock(text.data(), static_cast<std::int32_t>(text.size()), 9, packed, error));
  // The scrambled bytes compress badly, which keeps the output above the 256 bytes this test
  // needs.
  EXPECT_GT(packed.size(), 256u);
  ASSERT_TRUE(InflateBlock(packed.data(), static_cast<std::int32_t>(packed.size()), back, error));
  EXPECT_EQ(back, text);
}

}  // namespace
