// The header chunk: its checks, the picture it sets up and writing it back.

#include <gtest/gtest.h>

#include "PngTestSupport.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

// Reads one header chunk of `body` into `image` (the chunk then heads its list).
TChunkIHDR& ReadHeader(TPNGObject& image, const Bytes& body) {
  // The image takes ownership of the chunk through the unique_ptr, so the returned reference lives
  // only as long as the image. The chunk is in the list before its body is read, and so it is
  // there even when ReadBody throws.
  auto* h = static_cast<TChunkIHDR*>(image.AppendChunk(std::make_unique<TChunkIHDR>(&image)));
  TMemoryStream stream(Chunk("IHDR", body));
  // Skips the four length bytes and the four tag bytes, because ReadBody expects the stream at the
  // body and gets tag and length as arguments.
  stream.Seek(8, TSeekOrigin::soBeginning);
  const std::uint8_t tag[4] = {'I', 'H', 'D', 'R'};
  h->ReadBody(stream, tag, static_cast<std::int32_t>(body.size()));
  return *h;
}

// A case with two faults shows which check runs first: with compression 1 and interlace 2
// together, the compression message must come out.
TEST(HeaderChunk, ChecksInTheirOrder) {
  struct Case {
    const char* what;
    Bytes body;
    // Zero means that the header is accepted.
    int message;
  };
  Bytes twelve = IhdrBody(5, 5, 8, 2);
  twelve.pop_back();
  Bytes twenty = IhdrBody(5, 5, 8, 2);
  // 13 + 7 = 20 bytes: a body that is too long is accepted, while one byte too few is refused.
  Append(twenty, Bytes(7, 0xEE));
  const Case cases[] = {
      {"12 bytes", twelve, kMsgInvalidIhdr},
      {"13 bytes", IhdrBody(5, 5, 8, 2), 0},
      {"20 bytes", twenty, 0},
      {"width 65535", IhdrBody(65535, 1, 1, 0), 0},
      {"width 65536", IhdrBody(65536, 1, 8, 2), kMsgSizeExceeds},
      {"width 2^31", IhdrBody(0x80000000u, 1, 8, 2), kMsgSizeExceeds},
      {"height 65536 before compression 1", IhdrBody(1, 65536, 8, 2, 0, 1), kMsgSizeExceeds},
      {"compression 1 before interlace 2", IhdrBody(1, 1, 8, 2, 2, 1), kMsgUnknownCompression},
      {"interlace 2", IhdrBody(1, 1, 8, 2, 2), kMsgUnknownInterlace},
      {"filter method 5", IhdrBody(1, 1, 8, 2, 0, 0, 5), 0},
      {"colour type 1", IhdrBody(1, 1, 8, 1), kMsgInvalidIhdr},
      {"colour type 5", IhdrBody(1, 1, 8, 5), kMsgInvalidIhdr},
      {"grey at depth 3", IhdrBody(1, 1, 3, 0), kMsgInvalidIhdr},
      {"RGB at depth 4", IhdrBody(1, 1, 4, 2), kMsgInvalidIhdr},
      {"palette at depth 16", IhdrBody(1, 1, 16, 3), 0},
      {"width 0", IhdrBody(0, 4, 8, 6), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPNGObject image;
    EXPECT_EQ(RaisedMessage([&] { ReadHeader(image, c.body); }), ExpectedMessage(c.message));
  }
  // The table compares messages only; these calls also pin the exception class.
  TPNGObject image;
  ExpectCodecError<EPNGSizeExceeds>([&] { ReadHeader(image, IhdrBody(65536, 1, 8, 2)); },
                                    kMsgSizeExceeds);
  ExpectCodecError<EPNGUnknownCompression>([&] { ReadHeader(image, IhdrBody(1, 1, 8, 2, 0, 1)); },
                                           kMsgUnknownCompression);
  ExpectCodecError<EPNGUnknownInterlace>([&] { ReadHeader(image, IhdrBody(1, 1, 8, 2, 2)); },
                                         kMsgUnknownInterlace);
}

TEST(HeaderChunk, PictureLayoutByColourTypeAndDepth) {
  struct Case {
    std::uint8_t colour, depth;
    std::uint32_t width;
    int bitCount, stride;
    bool paletted, alpha;
  };
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, so the stride is 16; 33
  // pixels of 1 bit take 5, so it is 8. Depth 2 is held in 4 bits and depth 16 in 8 bits a sample.
  const Case cases[] = {
      {2, 8, 5, 24, 16, false, false}, {6, 8, 5, 24, 16, false, true}, {2, 8, 1, 24, 4, false, false},
      {2, 8, 3, 24, 12, false, false}, {3, 2, 5, 4, 4, true, false},   {3, 1, 33, 1, 8, true, false},
      {0, 16, 5, 8, 8, true, false},   {4, 16, 5, 8, 8, true, true},   {3, 16, 5, 8, 8, true, false},
      {0, 4, 9, 4, 8, true, false},    {4, 8, 2, 8, 4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.colour) + "/" + std::to_string(c.depth));
    TPNGObject image;
    TChunkIHDR& h = ReadHeader(image, IhdrBody(c.width, 3, c.depth, c.colour));
    EXPECT_EQ(h.DibInfo.bmiHeader.biBitCount, c.bitCount);
    EXPECT_EQ(h.DibInfo.bmiHeader.biSize, 40u);
    EXPECT_EQ(h.DibInfo.bmiHeader.biWidth, static_cast<int>(c.width));
    EXPECT_EQ(h.DibInfo.bmiHeader.biHeight, 3);
    EXPECT_EQ(h.DibInfo.bmiHeader.biPlanes, 1);
    EXPECT_EQ(h.RowStride, c.stride);
    EXPECT_EQ(h.Paletted, c.paletted);
    EXPECT_EQ(h.AlphaPlane != nullptr, c.alpha);
    ASSERT_NE(h.DibBits, nullptr);
    EXPECT_TRUE(std::all_of(h.DibBits, h.DibBits + h.RowStride * 3, [](auto b) { return b == 0; }));
    if (c.alpha) {
      // The alpha plane has one byte a pixel and no row padding, so its size comes from the width
      // and not from RowStride.
      EXPECT_TRUE(std::all_of(h.AlphaPlane, h.AlphaPlane + c.width * 3, [](auto b) { return b == 0; }));
    }
  }
}

// Sets the fields by hand, since ReadBody refuses both pairs before any layout is chosen.
TEST(HeaderChunk, NoLayoutLeavesTheHeaderZero) {
  for (const auto& [colour, depth] : {std::pair{5, 8}, std::pair{0, 3}}) {
    TPNGObject image;
    auto* h = static_cast<TChunkIHDR*>(image.AppendChunk(std::make_unique<TChunkIHDR>(&image)));
    h->PixelsWide = 4;
    h->PixelsHigh = 4;
    h->ColourKind = static_cast<std::uint8_t>(colour);
    h->SampleDepth = static_cast<std::uint8_t>(depth);
    h->AllocateBitmap();
    EXPECT_EQ(h->DibInfo.bmiHeader.biSize, 0u);
    EXPECT_EQ(h->RowStride, 0);
    EXPECT_EQ(h->DibBits, nullptr);
  }
}

TEST(HeaderChunk, InterlaceMethodReachesTheImageOnlyAfterEveryCheck) {
  TPNGObject image;
  ReadHeader(image, IhdrBody(2, 2, 8, 2, 1));
  EXPECT_EQ(image.InterlaceKind, 1);
  TPNGObject other;
  // Interlace 1 is valid in itself, but width 70000 fails the size check, so the image must keep
  // its 0.
  EXPECT_THROW(ReadHeader(other, IhdrBody(70000, 2, 8, 2, 1)), EPNGSizeExceeds);
  EXPECT_EQ(other.InterlaceKind, 0);
}

// A header may claim a picture no machine holds; it is refused before anything is made.
TEST(HeaderChunk, APictureTooLargeToHoldEndsInOutOfResources) {
  for (std::uint8_t colour : {2, 6, 4}) {
    TPNGObject image;
    // 65535 is the largest side the size check lets through, so the failure comes from making the
    // picture. In RGB the stride is 196608, nearly 13 billion bytes over all rows.
    const Bytes file = Png({Chunk("IHDR", IhdrBody(65535, 65535, 8, colour)),
                            Chunk("IDAT", Zlib(Bytes(100, 0))), Chunk("IEND", {})});
    ExpectCodecError<EPNGOutMemory>([&] { Decode(image, file); }, kMsgOutOfResources);
    // The refused header stays in the list, with both planes null.
    EXPECT_EQ(ChunkTypes(image), "IHDR");
    EXPECT_EQ(image.HeaderChunk().DibBits, nullptr);
    EXPECT_EQ(image.HeaderChunk().AlphaPlane, nullptr);
  }
}

// A large picture with little data: the rows that came are placed, the rest stays zero,
// and the missing data ends in the CRC check.
TEST(HeaderChunk, ALargeHeaderWithLittleDataFailsCleanly) {
  TPNGObject image;
  // One filter byte and one full row: 65535 pixels of 1 bit need 8192 bytes.
  Bytes rows(1 + 8192, 0xFF);
  rows[0] = 0;
  Bytes data = Zlib(rows);
  const Bytes file = Png({Chunk("IHDR", IhdrBody(65535, 65535, 1, 0)), Chunk("IDAT", data)});
  EXPECT_THROW(Decode(image, file), EPngUnexpectedEnd);
  const TChunkIHDR& h = image.HeaderChunk();
  EXPECT_EQ(DibIndex(h, 0, 0), 1);
  EXPECT_EQ(DibIndex(h, 0, 1), 0);
}

TEST(HeaderChunk, WritingBackTurnsDepthTwoIntoFourAndTakesTheImagesInterlace) {
  TPNGObject image;
  TChunkIHDR& h = ReadHeader(image, IhdrBody(300, 2, 2, 3, 0, 0, 0));
  // Set after the read, which has stored the header's own interlace method, 0, in the image.
  image.InterlaceKind = 1;
  TMemoryStream out;
  h.WriteChunk(out);
  EXPECT_EQ(out.Data(), Chunk("IHDR", IhdrBody(300, 2, 4, 3, 1)));
  // Writing also changes the chunk itself, so its depth agrees with the 4-bit rows it holds.
  EXPECT_EQ(h.SampleDepth, 4);
}

TEST(HeaderChunk, CopyTakesThePictureAndRefusesOtherClasses) {
  TPNGObject image;
  TChunkIHDR& source = ReadHeader(image, IhdrBody(3, 2, 8, 6));
  source.DibBits[0] = 7;
  // The last of the 3 x 2 alpha bytes, so a copy that stops short shows.
  source.AlphaPlane[5] = 9;
  // An RGB picture has no palette, yet the colour table must be copied to its last entry.
  source.DibInfo.bmiColors[255].rgbRed = 4;
  TChunkIHDR copy(&image);
  copy.CopyChunk(source);
  EXPECT_EQ(copy.PixelsWide, 3u);
  EXPECT_EQ(copy.DibBits[0], 7);
  EXPECT_EQ(copy.AlphaPlane[5], 9);
  EXPECT_EQ(copy.DibInfo.bmiColors[255].rgbRed, 4);
  // The copy has its own pixel buffer, so neither chunk depends on the other's lifetime.
  EXPECT_NE(copy.DibBits, source.DibBits);
  TChunkPLTE palette(&image);
  ExpectCodecError<EPngError>([&] { copy.CopyChunk(palette); }, kMsgChunksNotCompatible);
}

}  // namespace
