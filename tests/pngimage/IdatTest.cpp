// Image-data decoding: pictures written by libpng in every colour type, depth and size
// class, interlaced or not; image data split over chunks in every awkward place; CRC and
// zlib failures; data that ends early or runs on.

#include <gtest/gtest.h>

#include <random>

#include "LibpngOracle.h"
#include "PictureCompare.h"
#include "PngTestSupport.h"
#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/IdatPipe.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng() >> 24);
  return b;
}

// Random rows for libpng; smooth enough that its filters differ from row to row.
Bytes RowsFor(std::uint32_t w, std::uint32_t h, int colour, int depth, unsigned seed) {
  const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * channels * depth + 7) / 8;
  Bytes rows = RandomBytes(rowBytes * h, seed);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i % 3 != 0) rows[i] = static_cast<std::uint8_t>(i * 5 + seed);
  }
  return rows;
}

TEST(ImageData, PicturesWrittenByLibpngDecodeAsLibpngReadsThem) {
  struct Kind {
    int colour, depth;
  };
  const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                        {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {5, 1}, {1, 5}, {3, 7},
                                                           {10, 3}, {33, 9}, {17, 17}};
  unsigned seed = 1;
  for (const auto& k : kinds) {
    for (const auto& [w, h] : sizes) {
      for (int interlace : {0, 1}) {
        const std::string name = std::to_string(k.colour) + "/" + std::to_string(k.depth) + " " +
                                 std::to_string(w) + "x" + std::to_string(h) + " i" +
                                 std::to_string(interlace);
        SCOPED_TRACE(name);
        const Bytes palette = k.colour == 3 ? RandomBytes(3u << k.depth, seed) : Bytes{};
        const Bytes file =
            LibpngEncode(w, h, k.colour, k.depth, interlace, RowsFor(w, h, k.colour, k.depth, ++seed),
                         palette);
        ASSERT_FALSE(file.empty());
        OracleImage ref;
        ASSERT_TRUE(LibpngDecode(file, ref)) << ref.error;
        TPNGObject image;
        ASSERT_NO_THROW(Decode(image, file));
        ExpectSamePicture(name, image, ref);
      }
    }
  }
}

// A 200 x 300 RGBA picture of noise: its zlib stream is far longer than 65535 bytes.
constexpr int kBigHeight = 300;
struct BigPicture {
  BigPicture() {
    Bytes rows;
    const Bytes noise = RandomBytes(200 * 4 * kBigHeight, 7);
    for (int y = 0; y < kBigHeight; ++y) {
      rows.push_back(static_cast<std::uint8_t>(y % 5));
      rows.insert(rows.end(), noise.begin() + y * 800, noise.begin() + (y + 1) * 800);
    }
    stream = Zlib(rows);
    header = Chunk("IHDR", IhdrBody(200, kBigHeight, 8, 6));
    TPNGObject image;
    Decode(image, WithData({stream}));
    const TChunkIHDR& h = image.HeaderChunk();
    pixels.assign(h.DibBits, h.DibBits + h.RowStride * kBigHeight);
    alpha.assign(h.AlphaPlane, h.AlphaPlane + 200 * kBigHeight);
  }
  // Header, the data pieces as IDAT chunks, then what follows.
  Bytes WithData(const std::vector<Bytes>& pieces, const std::vector<Bytes>& after = {Chunk("IEND", {})}) const {
    Bytes out = Signature();
    Append(out, header);
    for (const auto& p : pieces) Append(out, Chunk("IDAT", p));
    for (const auto& a : after) Append(out, a);
    return out;
  }
  std::vector<Bytes> SplitAt(std::initializer_list<std::size_t> cuts) const {
    std::vector<Bytes> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      pieces.emplace_back(stream.begin() + from, stream.begin() + cut);
      from = cut;
    }
    pieces.emplace_back(stream.begin() + from, stream.end());
    return pieces;
  }
  Bytes stream, header, pixels, alpha;
};

TEST(ImageData, TheSamePictureHoweverTheDataIsSplit) {
  const BigPicture big;
  ASSERT_GT(big.stream.size(), 3 * 65535u);
  const std::size_t n = big.stream.size();
  const std::vector<std::vector<Bytes>> splits = {
      big.SplitAt({1}),                       // inside the zlib header
      big.SplitAt({n - 2}),                   // inside the checksum
      big.SplitAt({n - 1}),                   // the checksum's last byte alone
      big.SplitAt({70000, 140000}),           // chunks over 65535 bytes
      big.SplitAt({65535, 65536, 131071}),    // a one-byte chunk between block-sized ones
      [&] {
        auto p = big.SplitAt({100, 50000});
        p.insert(p.begin() + 1, Bytes{});
        p.insert(p.begin(), Bytes{});
        p.push_back(Bytes{});
        return p;
      }(),                                    // empty chunks first, between and last
  };
  for (std::size_t i = 0; i < splits.size(); ++i) {
    SCOPED_TRACE(i);
    TPNGObject image;
    ASSERT_NO_THROW(Decode(image, big.WithData(splits[i])));
    EXPECT_EQ(ChunkTypes(image), "IHDR IDAT IEND");
    const TChunkIHDR& h = image.HeaderChunk();
    EXPECT_TRUE(std::equal(big.pixels.begin(), big.pixels.end(), h.DibBits));
    EXPECT_TRUE(std::equal(big.alpha.begin(), big.alpha.end(), h.AlphaPlane));
  }
}

TEST(ImageData, FailuresOfTheData) {
  const BigPicture big;
  const auto pieces = big.SplitAt({70000, 140000});
  const auto decode = [](const Bytes& file) {
    return [file] {
      TPNGObject image;
      Decode(image, file);
    };
  };
  const auto withCrc = [&](std::size_t which) {
    Bytes out = Signature();
    Append(out, big.header);
    for (std::size_t i = 0; i < pieces.size(); ++i) Append(out, Chunk("IDAT", pieces[i], i == which ? 1 : 0));
    Append(out, Chunk("IEND", {}));
    return out;
  };
  ExpectCodecError<EPngInvalidCRC>(decode(withCrc(1)), kMsgInvalidCrc);
  ExpectCodecError<EPngInvalidCRC>(decode(withCrc(2)), kMsgInvalidCrc);
  // Cut off inside the last chunk, IEND after it.
  Bytes cut = big.stream;
  cut.resize(cut.size() - 5000);
  ExpectCodecError<EPNGMissingMultipleIDAT>(decode(big.WithData({cut})), kMsgMissingMultipleIdat);
  // Corrupt deflate data.
  Bytes corrupt = big.stream;
  corrupt[2] = 0xFF;  // a block type of 3 is no block type
  ExpectCodecError<EPNGZLIBError>(decode(big.WithData({corrupt})),
                                  LoadCodecString(kMsgZlibError) + "data error (-3)");
}

TEST(ImageData, TheStreamsSumIsZlibsAdler32) {
  const Bytes noise = RandomBytes(70000, 3);
  const Bytes full(70000, 255);  // the largest sums
  for (const Bytes* data : {&noise, &full}) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u, 5551u, 5552u, 5553u, 11104u, 70000u}) {
      for (std::uint32_t start : {1u, 0xFFF0FFF0u, 0x12345678u % 65521u}) {
        EXPECT_EQ(AdlerUpdate(start, data->data(), n),
                  adler32(start, data->data(), static_cast<uInt>(n)))
            << n << " from " << start;
      }
    }
  }
}

// A stored sum that does not match is zlib's data error wherever zlib reaches it; where the
// rows are complete before zlib has taken all four of its bytes, it is never looked at.
TEST(ImageData, AWrongStoredSumIsADataError) {
  const Bytes raw = [] {
    Bytes r = RandomBytes(3 * 13, 9);
    for (int y = 0; y < 3; ++y) r[static_cast<std::size_t>(13 * y)] = static_cast<std::uint8_t>(y);
    return r;
  }();
  const Bytes header = Chunk("IHDR", IhdrBody(4, 3, 8, 2));
  const Bytes good = Zlib(raw);
  Bytes bad = good;
  bad.back() ^= 1;
  const std::string dataError = LoadCodecString(kMsgZlibError) + "data error (-3)";
  const auto decode = [&](std::initializer_list<Bytes> chunks) {
    return [&, file = Png(chunks)] {
      TPNGObject image;
      Decode(image, file);
    };
  };
  ExpectCodecError<EPNGZLIBError>(decode({header, Chunk("IDAT", bad), Chunk("IEND", {})}), dataError);
  // The sum, whole or its last byte, in a second chunk, which the complete rows never reach.
  for (std::size_t apart : {1u, 4u}) {
    const Bytes head(bad.begin(), bad.end() - static_cast<std::ptrdiff_t>(apart));
    const Bytes tail(bad.end() - static_cast<std::ptrdiff_t>(apart), bad.end());
    EXPECT_NO_THROW(decode({header, Chunk("IDAT", head), Chunk("IDAT", tail), Chunk("IEND", {})})())
        << apart;
  }
  // A stream that ends before the rows do: accepted with its own sum, checked with a wrong
  // one, also when the sum lies over two chunks.
  const Bytes shortRaw(raw.begin(), raw.begin() + 13);
  const Bytes shortGood = Zlib(shortRaw);
  EXPECT_NO_THROW(decode({header, Chunk("IDAT", shortGood), Chunk("IEND", {})})());
  Bytes shortBad = shortGood;
  shortBad.back() ^= 0x80;
  ExpectCodecError<EPNGZLIBError>(decode({header, Chunk("IDAT", shortBad), Chunk("IEND", {})}),
                                  dataError);
  const Bytes head(shortBad.begin(), shortBad.end() - 2), tail(shortBad.end() - 2, shortBad.end());
  ExpectCodecError<EPNGZLIBError>(
      decode({header, Chunk("IDAT", head), Chunk("IDAT", tail), Chunk("IEND", {})}), dataError);
}

// How many whole rows a reader that inflates one row at a time gets out of `pieces` (the
// data of consecutive IDAT chunks, each read in blocks of at most 65535 bytes) before zlib
// fails or the pieces run out.
std::size_t RowsBeforeTheFailure(const std::vector<Bytes>& pieces, std::size_t rowBytes) {
  z_stream z{};
  inflateInit(&z);
  Bytes row(rowBytes);
  std::size_t piece = 0, at = 0, done = 0;
  for (;; ++done) {
    z.next_out = row.data();
    z.avail_out = static_cast<uInt>(rowBytes);
    while (z.avail_out > 0) {
      if (z.avail_in == 0) {
        while (piece < pieces.size() && at == pieces[piece].size()) {
          ++piece;
          at = 0;
        }
        if (piece == pieces.size()) break;
        const std::size_t n = std::min<std::size_t>(65535, pieces[piece].size() - at);
        z.next_in = const_cast<Bytef*>(pieces[piece].data() + at);
        z.avail_in = static_cast<uInt>(n);
        at += n;
      }
      if (inflate(&z, Z_NO_FLUSH) != Z_OK) break;
    }
    if (z.avail_out > 0) break;
  }
  inflateEnd(&z);
  return done;
}

// A failure inside the data leaves the rows before the failing one in the picture, and
// nothing of the rows from there on.
TEST(ImageData, AFailureKeepsExactlyTheRowsBeforeIt) {
  const BigPicture big;
  const auto expectRows = [&](const TPNGObject& image, std::size_t rows) {
    const TChunkIHDR& h = image.HeaderChunk();
    for (std::size_t y = 0; y < kBigHeight; ++y) {
      const std::size_t line = static_cast<std::size_t>(h.RowStride) * (kBigHeight - 1 - y);
      const bool kept = y < rows;
      const Bytes want = kept ? Bytes(big.pixels.begin() + line, big.pixels.begin() + line + 600) : Bytes(600, 0);
      const Bytes wantAlpha = kept ? Bytes(big.alpha.begin() + 200 * y, big.alpha.begin() + 200 * (y + 1)) : Bytes(200, 0);
      ASSERT_EQ(Bytes(h.DibBits + line, h.DibBits + line + 600), want) << "row " << y << " of " << rows;
      ASSERT_EQ(Bytes(h.AlphaPlane + 200 * y, h.AlphaPlane + 200 * (y + 1)), wantAlpha) << "row " << y;
    }
  };
  // A wrong CRC on the second of three chunks: the reader fails where it needs the third.
  {
    const auto pieces = big.SplitAt({70000, 140000});
    Bytes file = Signature();
    Append(file, big.header);
    for (std::size_t i = 0; i < pieces.size(); ++i) Append(file, Chunk("IDAT", pieces[i], i == 1 ? 1 : 0));
    Append(file, Chunk("IEND", {}));
    TPNGObject image;
    ExpectCodecError<EPngInvalidCRC>([&] { Decode(image, file); }, kMsgInvalidCrc);
    const std::size_t rows = RowsBeforeTheFailure({pieces[0], pieces[1]}, 801);
    ASSERT_GT(rows, 10u);
    expectRows(image, rows);
  }
  // Deflate data that turns invalid part of the way in: the same rows stored uncompressed,
  // in blocks of at most 65535 bytes, one block's length broken.
  Bytes rows;
  for (int y = 0; y < kBigHeight; ++y) {
    rows.push_back(0);
    const std::size_t line = static_cast<std::size_t>(600 + 0) * (kBigHeight - 1 - y);
    for (int x = 0; x < 200; ++x) {
      rows.push_back(big.pixels[line + 3 * x + 2]);
      rows.push_back(big.pixels[line + 3 * x + 1]);
      rows.push_back(big.pixels[line + 3 * x]);
      rows.push_back(big.alpha[200 * y + x]);
    }
  }
  const Bytes stored = Zlib(rows, 0);
  std::vector<std::size_t> blockStarts;
  for (std::size_t at = 2; at + 5 <= stored.size() && ((stored[at] >> 1) & 3) == 0;
       at += 5 + (stored[at + 1] | stored[at + 2] << 8))
    blockStarts.push_back(at);
  ASSERT_GE(blockStarts.size(), 4u);
  for (std::size_t k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    Bytes broken = stored;
    broken[blockStarts[k] + 1] ^= 0xFF;
    const std::size_t kept = RowsBeforeTheFailure({broken}, 801);
    ASSERT_LT(kept, static_cast<std::size_t>(kBigHeight));
    TPNGObject image;
    ExpectCodecError<EPNGZLIBError>([&] { Decode(image, big.WithData({broken})); },
                                    LoadCodecString(kMsgZlibError) + "data error (-3)");
    expectRows(image, kept);
  }
}

TEST(ImageData, AFileThatEndsInsideTheDataKeepsItsRows) {
  const BigPicture big;
  Bytes file = big.WithData({big.stream}, {});
  file.resize(file.size() - big.stream.size() / 2);
  TPNGObject image;
  ExpectCodecError<EPngInvalidCRC>([&] { Decode(image, file); }, kMsgInvalidCrc);
  EXPECT_EQ(ChunkTypes(image), "IHDR IDAT");
  const TChunkIHDR& h = image.HeaderChunk();
  // The top rows arrived; the bottom row did not.
  EXPECT_TRUE(std::equal(big.alpha.begin(), big.alpha.begin() + 200, h.AlphaPlane));
  EXPECT_TRUE(std::all_of(h.AlphaPlane + 200 * (kBigHeight - 1), h.AlphaPlane + 200 * kBigHeight,
                          [](auto a) { return a == 0; }));
}

TEST(ImageData, BytesAfterTheRowsStillCountForTheCrc) {
  const BigPicture big;
  Bytes padded = big.stream;
  Append(padded, Bytes(70000, 0xAB));  // runs on past the end of the zlib stream
  TPNGObject image;
  ASSERT_NO_THROW(Decode(image, big.WithData({padded}, {Chunk("tEXt", Text("k")), Chunk("IEND", {})})));
  EXPECT_EQ(ChunkTypes(image), "IHDR IDAT tEXt IEND");
  EXPECT_TRUE(std::equal(big.alpha.begin(), big.alpha.end(), image.HeaderChunk().AlphaPlane));
}

// The zlib stream ends before the rows do: the image data ends there, the missing rows stay
// zero, and the reader goes on with the chunks after it, also when bytes follow the stream
// inside the chunk.
TEST(ImageData, AStreamThatEndsEarlyEndsTheImageData) {
  Bytes rows = {0, 10, 20, 30};  // one row of a 1 x 3 RGB picture
  for (const Bytes& tail : {Bytes{}, Bytes(300, 0x55)}) {
    Bytes data = Zlib(rows);
    Append(data, tail);
    TPNGObject image;
    ASSERT_NO_THROW(Decode(image, Png({Chunk("IHDR", IhdrBody(1, 3, 8, 2)), Chunk("IDAT", data),
                                        Chunk("IDAT", {1, 2}), Chunk("IEND", {})})));
    EXPECT_EQ(ChunkTypes(image), "IHDR IDAT IEND");
    const TChunkIHDR& h = image.HeaderChunk();
    EXPECT_EQ(DibBgr(h, 0, 0)[2], 10);
    EXPECT_EQ(DibBgr(h, 0, 1)[2], 0);
  }
}

TEST(ImageData, FilterTypesAboveFourLeaveTheRowAsStored) {
  const Bytes rows = {7, 10, 20, 30, 4, 1, 2, 3};
  TPNGObject image;
  Decode(image, SimplePng(IhdrBody(1, 2, 8, 2), rows));
  const TChunkIHDR& h = image.HeaderChunk();
  EXPECT_EQ((Bytes{DibBgr(h, 0, 0)[2], DibBgr(h, 0, 0)[1], DibBgr(h, 0, 0)[0]}), (Bytes{10, 20, 30}));
  // Paeth on the second row with only the row above: the byte above is added.
  EXPECT_EQ((Bytes{DibBgr(h, 0, 1)[2], DibBgr(h, 0, 1)[1], DibBgr(h, 0, 1)[0]}), (Bytes{11, 22, 33}));
}

TEST(ImageData, TwoBitSamplesAndPadding) {
  // One row byte of samples 3, 2, 1, 0: grey shows 15, 10, 5, 0; a palette keeps 3, 2, 1, 0.
  for (const auto& [colour, want] : {std::pair{0, Bytes{15, 10, 5, 0}}, std::pair{3, Bytes{3, 2, 1, 0}}}) {
    for (int interlace : {0, 1}) {
      TPNGObject image;
      // Adam7 of a 4 x 1 row: pass 0 column 0, pass 3 column 2, pass 5 columns 1 and 3.
      const Bytes data = interlace == 0 ? Bytes{0, 0xE4} : Bytes{0, 0xC0, 0, 0x40, 0, 0x80};
      Decode(image, SimplePng(IhdrBody(4, 1, 2, static_cast<std::uint8_t>(colour), interlace), data));
      const TChunkIHDR& h = image.HeaderChunk();
      for (int x = 0; x < 4; ++x) EXPECT_EQ(DibIndex(h, x, 0), want[x]) << colour << " " << x;
    }
  }
  // An interlaced 1-bit row of width 10: pass 0 places columns 0 and 8, never the padding.
  Bytes adam = {0, 0xFF};  // pass 0: two pixels and six padding bits, all set
  for (int pass = 1; pass < 7; ++pass) {
    const int start = Adam7ColStart[pass], step = Adam7ColStep[pass];
    const int width = 10 > start ? (10 - start + step - 1) / step : 0;
    if (width == 0 || Adam7RowStart[pass] >= 1) continue;
    adam.push_back(0);
    for (int i = 0; i < (width + 7) / 8; ++i) adam.push_back(0);
  }
  TPNGObject image;
  Decode(image, SimplePng(IhdrBody(10, 1, 1, 0, 1), adam));
  const TChunkIHDR& h = image.HeaderChunk();
  EXPECT_EQ(h.DibBits[0], 0x80);
  EXPECT_EQ(h.DibBits[1], 0x80);
  EXPECT_EQ(h.DibBits[2] | h.DibBits[3], 0);
}

TEST(ImageData, GreyColourTablesAndEmptyPictures) {
  struct Case {
    int depth, entries, step;
  };
  for (const auto& c : {Case{1, 2, 255}, Case{2, 16, 17}, Case{4, 16, 17}, Case{8, 256, 1}, Case{16, 256, 1}}) {
    TPNGObject image;
    const Bytes file = Png({Chunk("IHDR", IhdrBody(1, 1, static_cast<std::uint8_t>(c.depth), 0)),
                            Chunk("gAMA", Be32(100000)), Chunk("IDAT", Zlib(Bytes(3, 0))),
                            Chunk("IEND", {})});
    Decode(image, file);
    const TChunkIHDR& h = image.HeaderChunk();
    for (int n = 0; n < 256; ++n) {
      const int want = n < c.entries ? image.GammaLut[n * c.step] : 0;
      EXPECT_EQ(h.DibInfo.bmiColors[n].rgbGreen, want) << c.depth << " " << n;
    }
  }
  // Height 0 and width 0 decode no row and raise nothing.
  for (const auto& [w, hgt] : {std::pair{5u, 0u}, std::pair{0u, 5u}}) {
    TPNGObject image;
    ASSERT_NO_THROW(Decode(image, SimplePng(IhdrBody(w, hgt, 8, 6), Bytes(hgt, 0))));
    EXPECT_EQ(image.HeaderChunk().DibBits, nullptr);
  }
}

// Rows of width 0 are still a filter byte each: their image data is read and checked.
TEST(ImageData, BrokenDataOfAPictureOfWidthZeroIsReported) {
  const Bytes header = Chunk("IHDR", IhdrBody(0, 3, 8, 2));
  const Bytes whole = Zlib(Bytes(3, 0));
  const Bytes cut(whole.begin(), whole.begin() + 4);
  ExpectCodecError<EPNGZLIBError>(
      [&] {
        TPNGObject image;
        Decode(image, Png({header, Chunk("IDAT", {1, 2, 3, 4}), Chunk("IEND", {})}));
      },
      LoadCodecString(kMsgZlibError) + "data error (-3)");
  ExpectCodecError<EPNGMissingMultipleIDAT>(
      [&] {
        TPNGObject image;
        Decode(image, Png({header, Chunk("IDAT", cut), Chunk("IEND", {})}));
      },
      kMsgMissingMultipleIdat);
}

}  // namespace
