// Reading and writing the chunk stream: every exit of the reader with what the list then
// holds, skipped and refused chunks, and chunks written back from their fields.

#include <gtest/gtest.h>

#include "PngTestSupport.h"
#include "pngimage/ChunkRegistry.h"
#include "pngimage/ChunkText.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

// A 2 x 2 RGB picture, rows unfiltered.
const Bytes kRows = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12};
// Two pixels of three bytes make a 6-byte row. With its filter byte that is 7, so the 14 bytes of
// kRows are exactly the two rows this header asks for.
Bytes Header() { return Chunk("IHDR", IhdrBody(2, 2, 8, 2)); }
Bytes Data() { return Chunk("IDAT", Zlib(kRows)); }
Bytes End() { return Chunk("IEND", {}); }

// `drop` must not exceed the size, since the unsigned subtraction would wrap to a huge length.
Bytes Cut(Bytes b, std::size_t drop) {
  b.resize(b.size() - drop);
  return b;
}

// `list` holds the chunk types left in the image after the load, whether or not it raised. It is
// written the way ChunkTypes joins them.
struct Exit {
  const char* what;
  Bytes stream;
  int message;  // 0: no exception
  const char* list;
};

// The image is declared outside the lambda, so its list can still be examined after an exception
// has ended the load.
void CheckExit(const Exit& c) {
  SCOPED_TRACE(c.what);
  TPNGObject image;
  EXPECT_EQ(RaisedMessage([&] { Decode(image, c.stream); }), ExpectedMessage(c.message));
  EXPECT_EQ(ChunkTypes(image), c.list);
}

// The rows come in contrasting pairs. A wrong CRC on cHRM costs nothing and the chunk never enters
// the list, while on tEXt it raises and the chunk stays listed. An unknown chunk is kept when its
// first letter is lower case (ancillary) and refused when it is upper case (critical), yet even
// the refused one is in the list.
TEST(DecodeStream, EveryExitAndTheListItLeaves) {
  const Exit cases[] = {
      {"empty stream", {}, kMsgInvalidFileHeader, ""},
      {"7 bytes", Cut(Signature(), 1), kMsgInvalidFileHeader, ""},
      {"other first bytes", Bytes{137, 80, 78, 71, 13, 10, 26, 11}, kMsgInvalidFileHeader, ""},
      {"signature alone", Signature(), kMsgUnexpectedEnd, ""},
      {"ends inside a length", [] {
         // Only two of the four length bytes are there.
         Bytes b = Png({Header()});
         Append(b, {0, 0});
         return b;
       }(),
       kMsgUnexpectedEnd, "IHDR"},
      {"ends inside a type", [] {
         // The length, 0, is whole, but only two of the four type letters follow.
         Bytes b = Png({Header()});
         Append(b, {0, 0, 0, 0, 'I', 'D'});
         return b;
       }(),
       kMsgUnexpectedEnd, "IHDR"},
      {"cHRM first", Png({Chunk("cHRM", Bytes(32, 0)), Header(), Data(), End()}),
       kMsgIhdrNotFirst, ""},
      {"IDAT first", Png({Data(), End()}), kMsgIhdrNotFirst, ""},
      {"cHRM with a wrong CRC is passed over",
       Png({Header(), Chunk("cHRM", Bytes(32, 0), 1), Data(), End()}), 0, "IHDR IDAT IEND"},
      {"unknown ancillary chunk kept", Png({Header(), Chunk("abCd", {1, 2}), Data(), End()}), 0,
       "IHDR abCd IDAT IEND"},
      {"unknown critical chunk refused", Png({Header(), Chunk("AbCd", {1, 2}), Data(), End()}),
       kMsgUnknownCriticalChunk, "IHDR AbCd"},
      {"text with a wrong CRC", Png({Header(), Chunk("tEXt", Text("k"), 1), Data(), End()}),
       kMsgInvalidCrc, "IHDR tEXt"},
      {"second IDAT run skipped unread",
       Png({Header(), Data(), Chunk("tEXt", Text("a")), Chunk("IDAT", {1, 2, 3}, 1), End()}), 0,
       "IHDR IDAT tEXt IEND"},
      {"no image data", Png({Header(), End()}), kMsgNoImageData, "IHDR IEND"},
      {"bytes after IEND never read", [] {
         // Read as a chunk, the four extra bytes would be a length of 0x01020378, so a reader that
         // went on after IEND would fail here.
         Bytes b = Png({Header(), Data(), End()});
         Append(b, {1, 2, 3, 'x'});
         Append(b, End());
         return b;
       }(),
       0, "IHDR IDAT IEND"},
      {"no IEND after a whole picture", Png({Header(), Data()}), kMsgUnexpectedEnd, "IHDR IDAT"},
      {"length of 2^31 refused", [] {
         // With its top bit set the length is refused before a tEXt chunk reaches the list. In the
         // next row the length still fits in 31 bits, and there the chunk is listed although only
         // 3 of its bytes exist.
         Bytes b = Png({Header()});
         Append(b, Be32(0x80000000u));
         Append(b, Text("tEXt"));
         return b;
       }(),
       kMsgInvalidCrc, "IHDR"},
      {"stated length far past the stream", [] {
         Bytes b = Png({Header()});
         Append(b, Be32(0x7FFFFFF0u));
         Append(b, Text("tEXtabc"));
         return b;
       }(),
       kMsgInvalidCrc, "IHDR tEXt"},
      {"skipped chunk cut short", Png({Header(), Cut(Chunk("cHRM", Bytes(32, 0)), 10)}),
       kMsgUnexpectedEnd, "IHDR"},
  };
  for (const auto& c : cases) CheckExit(c);
}

// The same image goes through four failed loads in a row, so a failure must also leave it fit for
// the next load.
TEST(DecodeStream, ExceptionClassesPassUnchanged) {
  TPNGObject image;
  ExpectCodecError<EPNGUnknownCriticalChunk>(
      [&] { Decode(image, Png({Header(), Chunk("AbCd", {}), End()})); }, kMsgUnknownCriticalChunk);
  ExpectCodecError<EPNGIHDRNotFirst>([&] { Decode(image, Png({End()})); }, kMsgIhdrNotFirst);
  ExpectCodecError<EPngUnexpectedEnd>([&] { Decode(image, Signature()); }, kMsgUnexpectedEnd);
  ExpectCodecError<EPNGNoImageData>([&] { Decode(image, Png({Header(), End()})); },
                                    kMsgNoImageData);
}

TEST(DecodeStream, ANewLoadLeavesNothingOfTheLastOne) {
  TPNGObject image;
  Decode(image, Png({Header(), Chunk("gAMA", Be32(100000)), Chunk("abCd", {}), Data(), End()}));
  // Shows that gAMA really bent the table. Without this check, the identity values expected after
  // the second load would prove nothing.
  EXPECT_NE(image.GammaLut[128], 128);
  Decode(image, Png({Header(), Data(), End()}));
  EXPECT_EQ(ChunkTypes(image), "IHDR IDAT IEND");
  EXPECT_EQ(image.GammaLut[128], 128);
  EXPECT_EQ(image.UngammaLut[200], 200);
}

TEST(EncodeStream, ChunksAreWrittenBackFromTheirFieldsInListOrder) {
  // The body is the key "Title", a zero byte and the value "Hi".
  const Bytes text = Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'H', 'i'});
  const Bytes time = Chunk("tIME", {7, 218, 12, 31, 23, 59, 60});
  const Bytes other = Chunk("abCd", {9, 8, 7});
  TPNGObject image;
  // As cHRM is passed over, the list becomes IHDR, tEXt, tIME, abCd, IDAT, IEND, which puts the
  // image data at index 4.
  Decode(image, Png({Header(), text, Chunk("cHRM", Bytes(32, 0)), time, other, Data(), End()}));
  // Without the image-data chunk (its writer is not this stream's concern) the stream is the
  // file's, minus the skipped cHRM.
  delete static_cast<TChunk*>(image.OwnedChunks.TakeOutItem(image.OwnedChunks.ChunkAt(4)));
  TMemoryStream out;
  image.EncodeStream(out);
  EXPECT_EQ(out.Data(), Png({Header(), text, time, other, End()}));
  // IEND: length 0, its type and the CRC of the type alone.
  EXPECT_EQ(End(), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(Crc, MatchesTheStandardsCrcAcrossPieces) {
  const Bytes data = Text("123456789");
  // AddToCrc works on the bare register: the caller starts it at all ones and inverts the result.
  // That is why a CRC can be carried from one piece to the next, as the split into 4 and 5 bytes
  // shows. 0xCBF43926 is the well-known CRC-32 check value for these nine digits.
  EXPECT_EQ(AddToCrc(0xFFFFFFFFu, data.data(), 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
  const std::uint32_t split = AddToCrc(AddToCrc(0xFFFFFFFFu, data.data(), 4), data.data() + 4, 5);
  EXPECT_EQ(split ^ 0xFFFFFFFFu, 0xCBF43926u);
  // Zero bytes leave the register as it was.
  EXPECT_EQ(AddToCrc(0x1234u, data.data(), 0), 0x1234u);
  EXPECT_EQ(SwapOrder32(0x11223344u), 0x44332211u);
  // Only the low 16 bits count: 0x1122 is swapped to 0x2211 and the upper half, 0xAABB, is
  // dropped.
  EXPECT_EQ(SwapOrder16(0xAABB1122u), 0x2211u);
}

}  // namespace
