#include "pngimage/ChunkIDAT.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pngimage/ChunkIHDR.h"
#include "pngimage/IdatPipe.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

const TChunkClass TChunkIDAT::Class = {"TChunkIDAT", &NewChunkOfClass<TChunkIDAT>};

std::uint8_t PaethPick(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

std::int32_t PackedRowBytes(std::int32_t width, std::uint8_t colourKind, std::uint8_t depth) {
  const std::int64_t bits = static_cast<std::int64_t>(width) * depth;
  switch (colourKind) {
    case 0:
    case 3: return static_cast<std::int32_t>((bits + 7) / 8);
    case 2: return static_cast<std::int32_t>(bits * 3 / 8);
    case 4: return static_cast<std::int32_t>(bits * 2 / 8);
    case 6: return static_cast<std::int32_t>(bits * 4 / 8);
    default: return 0;
  }
}

void TChunkIDAT::BuildGreyPalette() {
  TChunkIHDR& h = *HeaderRef;
  if (h.ColourKind != ckGrey && h.ColourKind != ckGreyAlpha) return;
  const int bitCount = h.DibInfo.bmiHeader.biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8) return;
  const int entries = 1 << bitCount;
  for (int n = 0; n < entries; ++n) {
    const std::uint8_t g = OwnerImage->GammaLut[n * 255 / (entries - 1)];
    h.DibInfo.bmiColors[n] = RGBQUAD{g, g, g, 0};
  }
}

std::int64_t TChunkIDAT::ReadCounted(IdatPipe& pipe, void* buffer, std::int64_t count) {
  const std::int64_t got = std::max<std::int64_t>(pipe.DataStream->Read(buffer, count), 0);
  position_ += got;
  return got;
}

void TChunkIDAT::CheckChunkCrc(IdatPipe& pipe, std::uint32_t crc) {
  std::uint8_t stored[4];
  if (ReadCounted(pipe, stored, 4) != 4 || BigEndian32(stored) != (crc ^ 0xFFFFFFFFu))
    RaiseCodecMessage<EPngInvalidCRC>(kMsgInvalidCrc);
}

namespace {

// The last four bytes of the `count` bytes zlib just took in, after those it took before.
void KeepLastIn(IdatPipe& pipe, const std::uint8_t* in, std::size_t count) {
  if (count == 0) return;
  if (count >= 4) {
    std::memcpy(pipe.LastIn, in + count - 4, 4);
    return;
  }
  std::memmove(pipe.LastIn, pipe.LastIn + count, 4 - count);
  std::memcpy(pipe.LastIn + 4 - count, in, count);
}

}  // namespace

std::int32_t TChunkIDAT::ReadImageBytes(IdatPipe& pipe, std::uint8_t* buffer, std::uint32_t& crc,
                                        std::int32_t count) {
  z_stream& z = pipe.ZStream;
  z.next_out = buffer;
  z.avail_out = static_cast<uInt>(count);
  while (z.avail_out > 0 && !pipe.StreamEnded) {
    if (z.avail_in == 0) {
      while (position_ == ChunkEnd) {
        CheckChunkCrc(pipe, crc);
        std::uint8_t frame[8] = {};
        ReadCounted(pipe, frame, 8);
        if (std::memcmp(frame + 4, "IDAT", 4) != 0)
          RaiseCodecMessage<EPNGMissingMultipleIDAT>(kMsgMissingMultipleIdat);
        const std::uint32_t length = BigEndian32(frame);
        // As in the chunk loop: a length the standard forbids is a broken frame.
        if (length > 0x7FFFFFFFu) RaiseCodecMessage<EPngInvalidCRC>(kMsgInvalidCrc);
        crc = AddToCrc(0xFFFFFFFFu, frame + 4, 4);
        ChunkEnd = position_ + length;
      }
      const std::int64_t want = std::min<std::int64_t>(ChunkEnd - position_, kInflaterStagingSize);
      const std::int64_t got = ReadCounted(pipe, pipe.StagingBuffer.get(), want);
      if (got == 0) break;
      crc = AddToCrc(crc, pipe.StagingBuffer.get(), got);
      z.next_in = pipe.StagingBuffer.get();
      z.avail_in = static_cast<uInt>(got);
    }
    std::uint8_t* const outFrom = z.next_out;
    const std::uint8_t* const inFrom = z.next_in;
    int result = inflate(&z, Z_NO_FLUSH);
    if (result >= 0) {
      pipe.Adler = AdlerUpdate(pipe.Adler, outFrom, static_cast<std::size_t>(z.next_out - outFrom));
      KeepLastIn(pipe, inFrom, static_cast<std::size_t>(z.next_in - inFrom));
      // zlib took the stored sum in as the stream's last four bytes; a sum that differs is
      // the data error zlib's own check gives.
      if (result == Z_STREAM_END && BigEndian32(pipe.LastIn) != pipe.Adler) result = Z_DATA_ERROR;
    }
    if (result < 0) RaiseCodecError<EPNGZLIBError>(LoadCodecString(kMsgZlibError) + ZlibResultText(result));
    // The stream has ended, or wants a dictionary no PNG may carry: the rows not yet
    // produced stay as they are, and no more data is asked for.
    if (result == Z_STREAM_END || result == Z_NEED_DICT) pipe.StreamEnded = true;
  }
  return count - static_cast<std::int32_t>(z.avail_out);
}

namespace {

// The predictor without branches, for the row loop; the same choice as PaethPick.
inline int PaethFast(int a, int b, int c) {
  const int p = b - c;  // pa = |p|, pb = |q|, pc = |p + q|
  const int q = a - c;
  const int pa = p < 0 ? -p : p;
  const int pb = q < 0 ? -q : q;
  const int pc = (p + q) < 0 ? -(p + q) : (p + q);
  const int bc = pb <= pc ? b : c;
  return (pa <= pb && pa <= pc) ? a : bc;
}

// The left-looking filters for a fixed pixel size, so the compiler keeps each lane apart.
template <int B>
void UnfilterLeftLooking(std::uint8_t filter, std::uint8_t* r, const std::uint8_t* p,
                         std::int32_t n) {
  switch (filter) {
    case rfSub:
      for (std::int32_t i = B + 1; i <= n; ++i) r[i] = static_cast<std::uint8_t>(r[i] + r[i - B]);
      break;
    case rfAverage:
      for (std::int32_t i = 1; i <= B && i <= n; ++i) r[i] = static_cast<std::uint8_t>(r[i] + (p[i] >> 1));
      for (std::int32_t i = B + 1; i <= n; ++i)
        r[i] = static_cast<std::uint8_t>(r[i] + ((p[i] + r[i - B]) >> 1));
      break;
    case rfPaeth:
      // With left and upper left both 0 the predictor is the byte above.
      for (std::int32_t i = 1; i <= B && i <= n; ++i) r[i] = static_cast<std::uint8_t>(r[i] + p[i]);
      for (std::int32_t i = B + 1; i <= n; ++i)
        r[i] = static_cast<std::uint8_t>(r[i] + PaethFast(r[i - B], p[i], p[i - B]));
      break;
    default: break;
  }
}

#if defined(__SSE2__)
// The left-looking filters a pixel at a time, its bytes side by side in 16-bit lanes: the
// chain from each pixel to the next is what bounds these loops, and the lanes shorten it.
// Three-byte pixels stay with the byte loop, which their odd loads and stores would not beat.
template <int B>
__m128i LoadPixel(const std::uint8_t* s) {
  std::uint64_t v = 0;
  std::memcpy(&v, s, B);
  return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128());
}

template <int B>
void StorePixel(std::uint8_t* d, __m128i lanes) {
  const auto v = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
  std::memcpy(d, &v, B);
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i Pick(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// n is a whole number of pixels for these sizes.
template <int B>
void UnfilterPixels(std::uint8_t filter, std::uint8_t* r, const std::uint8_t* p, std::int32_t n) {
  const __m128i low = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128();  // left
  __m128i c = _mm_setzero_si128();  // upper left
  switch (filter) {
    case rfSub:
      for (std::int32_t i = 1; i + B - 1 <= n; i += B) {
        a = _mm_and_si128(_mm_add_epi16(LoadPixel<B>(r + i), a), low);
        StorePixel<B>(r + i, a);
      }
      break;
    case rfAverage:
      for (std::int32_t i = 1; i + B - 1 <= n; i += B) {
        const __m128i pred = _mm_srli_epi16(_mm_add_epi16(LoadPixel<B>(p + i), a), 1);
        a = _mm_and_si128(_mm_add_epi16(LoadPixel<B>(r + i), pred), low);
        StorePixel<B>(r + i, a);
      }
      break;
    case rfPaeth:
      // The first pixel's left and upper left are 0, which makes the byte above its predictor.
      for (std::int32_t i = 1; i + B - 1 <= n; i += B) {
        const __m128i b = LoadPixel<B>(p + i);
        const __m128i pv = _mm_sub_epi16(b, c);  // pa = |pv|, pb = |qv|, pc = |pv + qv|
        const __m128i qv = _mm_sub_epi16(a, c);
        const __m128i pa = Abs16(pv), pb = Abs16(qv), pc = Abs16(_mm_add_epi16(pv, qv));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i bc = Pick(_mm_cmpgt_epi16(pb, pc), c, b);
        const __m128i pred = Pick(notA, bc, a);
        a = _mm_and_si128(_mm_add_epi16(LoadPixel<B>(r + i), pred), low);
        StorePixel<B>(r + i, a);
        c = b;
      }
      break;
    default: break;
  }
}

// Six-byte pixels in eight lanes: each load takes the next pixel's first two bytes along,
// which their lanes carry through unchanged (their predictor is kept 0), so the eight-byte
// store puts them back as they were. The row buffers have room for the bytes after the
// last pixel.
void UnfilterPixels6(std::uint8_t filter, std::uint8_t* r, const std::uint8_t* p, std::int32_t n) {
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i six = _mm_setr_epi16(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0);
  __m128i a = _mm_setzero_si128();  // left
  __m128i c = _mm_setzero_si128();  // upper left
  switch (filter) {
    case rfSub:
      for (std::int32_t i = 1; i + 5 <= n; i += 6) {
        const __m128i sum = _mm_add_epi16(LoadPixel<8>(r + i), a);
        StorePixel<8>(r + i, _mm_and_si128(sum, low));
        a = _mm_and_si128(sum, six);
      }
      break;
    case rfAverage:
      for (std::int32_t i = 1; i + 5 <= n; i += 6) {
        const __m128i pred = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(LoadPixel<8>(p + i), six), a), 1);
        const __m128i sum = _mm_add_epi16(LoadPixel<8>(r + i), pred);
        StorePixel<8>(r + i, _mm_and_si128(sum, low));
        a = _mm_and_si128(sum, six);
      }
      break;
    case rfPaeth:
      for (std::int32_t i = 1; i + 5 <= n; i += 6) {
        const __m128i b = _mm_and_si128(LoadPixel<8>(p + i), six);
        const __m128i pv = _mm_sub_epi16(b, c);
        const __m128i qv = _mm_sub_epi16(a, c);
        const __m128i pa = Abs16(pv), pb = Abs16(qv), pc = Abs16(_mm_add_epi16(pv, qv));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i bc = Pick(_mm_cmpgt_epi16(pb, pc), c, b);
        const __m128i pred = Pick(notA, bc, a);
        const __m128i sum = _mm_add_epi16(LoadPixel<8>(r + i), pred);
        StorePixel<8>(r + i, _mm_and_si128(sum, low));
        a = _mm_and_si128(sum, six);
        c = b;
      }
      break;
    default: break;
  }
}
#endif

}  // namespace

void TChunkIDAT::UnfilterRow() {
  std::uint8_t* r = RowPair[CurrentRow];
  const std::uint8_t* p = RowPair[CurrentRow ^ 1];
  const std::int32_t n = RowLength;
  switch (r[0]) {
    case rfUp:
      for (std::int32_t i = 1; i <= n; ++i) r[i] = static_cast<std::uint8_t>(r[i] + p[i]);
      return;
    case rfSub:
    case rfAverage:
    case rfPaeth: break;
    default: return;  // rfNone, and types above 4: the row as stored
  }
  switch (PixelBytes) {
    case 1: UnfilterLeftLooking<1>(r[0], r, p, n); break;
    case 2: UnfilterLeftLooking<2>(r[0], r, p, n); break;
    case 3: UnfilterLeftLooking<3>(r[0], r, p, n); break;
    // Six-byte pixels too: six byte chains side by side beat one chain of lanes (measured).
#if defined(__SSE2__)
    case 6: UnfilterPixels6(r[0], r, p, n); break;
    case 4: UnfilterPixels<4>(r[0], r, p, n); break;
    case 8: UnfilterPixels<8>(r[0], r, p, n); break;
#else
    case 6: UnfilterLeftLooking<6>(r[0], r, p, n); break;
    case 4: UnfilterLeftLooking<4>(r[0], r, p, n); break;
    case 8: UnfilterLeftLooking<8>(r[0], r, p, n); break;
#endif
    default: break;  // no colour type has another pixel size
  }
}

void TChunkIDAT::DecodeSequential(IdatPipe& pipe, std::uint32_t& crc) {
  const TRowCopier copy = ChooseRowCopier();
  TChunkIHDR& h = *HeaderRef;
  if (copy == nullptr) return;
  // A picture of width 0 has no pixels, yet each of its rows is a filter byte in the image
  // data: they are read, so broken data is still reported.
  if (h.DibBits == nullptr) {
    std::uint8_t* row = RowPair[CurrentRow];
    for (std::int32_t y = 0; y < HeightPx; ++y) {
      if (ReadImageBytes(pipe, row, crc, RowLength + 1) == 0) break;
    }
    return;
  }
  // zlib is at its fastest with room for many rows: asked for one row at a time it decodes
  // the last 257 bytes of every row on its slow path. So the rows are inflated a block at a
  // time. A failure then surfaces while rows before it are not yet in the picture, so the
  // data is read once more the plain way, a row at a time, from a picture cleared again:
  // what a failing file leaves in the picture, and where it fails, stay exactly so.
  const std::int64_t startPosition = position_;
  const std::int64_t startChunkEnd = ChunkEnd;
  const std::uint32_t startCrc = crc;
  try {
    DecodeRows(pipe, crc, true);
  } catch (const Exception&) {
    std::memset(h.DibBits, 0, static_cast<std::size_t>(h.RowStride) * static_cast<std::size_t>(HeightPx));
    if (h.AlphaPlane != nullptr)
      std::memset(h.AlphaPlane, 0, static_cast<std::size_t>(WidthPx) * static_cast<std::size_t>(HeightPx));
    CloseInflater(pipe);
    OpenInflater(*pipe.DataStream, pipe);
    pipe.DataStream->Seek(startPosition, TSeekOrigin::soBeginning);
    position_ = startPosition;
    ChunkEnd = startChunkEnd;
    crc = startCrc;
    std::memset(RowPair[0], 0, static_cast<std::size_t>(RowLength) + 1);
    CurrentRow = 1;
    DecodeRows(pipe, crc, false);
  }
}

void TChunkIDAT::DecodeRows(IdatPipe& pipe, std::uint32_t& crc, bool inBlocks) {
  const TRowCopier copy = ChooseRowCopier();
  TChunkIHDR& h = *HeaderRef;
  const std::int64_t rowBytes = static_cast<std::int64_t>(RowLength) + 1;
  constexpr std::int64_t kBlockBytes = 64 << 10;
  const std::int64_t blockRows =
      inBlocks ? std::clamp<std::int64_t>(kBlockBytes / rowBytes, 1, std::max(HeightPx, 1)) : 0;
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(blockRows * rowBytes));
  std::int64_t blockHas = 0, blockAt = 0;  // inflated bytes in the block, and those used

  std::uint8_t* line = h.DibBits + static_cast<std::int64_t>(h.RowStride) * (HeightPx - 1);
  std::uint8_t* alpha = h.AlphaPlane;
  const bool hasAlpha = alpha != nullptr;
  bool dataEnded = false;
  for (std::int32_t y = 0; y < HeightPx; ++y) {
    std::uint8_t* row = RowPair[CurrentRow];
    std::int64_t n = 0;
    if (!inBlocks) {
      n = ReadImageBytes(pipe, row, crc, static_cast<std::int32_t>(rowBytes));
    } else {
      if (blockAt == blockHas && !dataEnded) {
        const std::int64_t want = std::min<std::int64_t>(blockRows, HeightPx - y) * rowBytes;
        blockHas = ReadImageBytes(pipe, block.get(), crc, static_cast<std::int32_t>(want));
        blockAt = 0;
        // Asked again, a stream that gave less would give nothing more.
        dataEnded = blockHas < want;
      }
      n = std::min(rowBytes, blockHas - blockAt);
      if (n > 0) std::memcpy(row, block.get() + blockAt, static_cast<std::size_t>(n));
      blockAt += n;
    }
    if (n == 0) break;
    // A row cut short is copied with zeros where its data is missing.
    if (n < rowBytes) std::memset(row + n, 0, static_cast<std::size_t>(rowBytes - n));
    UnfilterRow();
    (this->*copy)(row + 1, line, alpha);
    CurrentRow ^= 1;
    if (y + 1 < HeightPx) {
      line -= h.RowStride;
      if (hasAlpha) alpha += WidthPx;
    }
  }
}

void TChunkIDAT::DecodeAdam7(IdatPipe& pipe, std::uint32_t& crc) {
  const TPassCopier copy = ChoosePassCopier();
  TChunkIHDR& h = *HeaderRef;
  if (copy == nullptr || h.DibBits == nullptr) return;
  for (int k = 0; k < 7; ++k) {
    const std::int32_t passWidth =
        WidthPx > Adam7ColStart[k]
            ? (WidthPx - Adam7ColStart[k] + Adam7ColStep[k] - 1) / Adam7ColStep[k]
            : 0;
    RowLength = PackedRowBytes(passWidth, h.ColourKind, h.SampleDepth);
    std::memset(RowPair[CurrentRow ^ 1], 0, static_cast<std::size_t>(RowLength) + 1);
    if (RowLength == 0) continue;
    for (std::int32_t y = Adam7RowStart[k]; y < HeightPx; y += Adam7RowStep[k]) {
      std::uint8_t* row = RowPair[CurrentRow];
      const std::int32_t n = ReadImageBytes(pipe, row, crc, RowLength + 1);
      if (n == 0) break;
      if (n < RowLength + 1) std::memset(row + n, 0, static_cast<std::size_t>(RowLength + 1 - n));
      UnfilterRow();
      std::uint8_t* line = h.DibBits + static_cast<std::int64_t>(h.RowStride) * (HeightPx - 1 - y);
      std::uint8_t* alpha =
          h.AlphaPlane != nullptr ? h.AlphaPlane + static_cast<std::int64_t>(WidthPx) * y : nullptr;
      (this->*copy)(k, row + 1, line, alpha);
      CurrentRow ^= 1;
    }
  }
}

bool TChunkIDAT::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  HeaderRef = &RequireOwnerHeader();
  if (HeaderRef->Paletted) BuildGreyPalette();
  WidthPx = static_cast<std::int32_t>(HeaderRef->PixelsWide);
  HeightPx = static_cast<std::int32_t>(HeaderRef->PixelsHigh);
  std::uint32_t crc = AddToCrc(0xFFFFFFFFu, tag, 4);
  OwnerImage->RowLayout(RowLength, PixelBytes);

  IdatPipe pipe;
  {
    // The pipe and the row buffers go on every way out, the exceptions of the row loops
    // included.
    OpenInflater(stream, pipe);
    TInflaterGuard closeInflater(pipe);
    position_ = stream.Position();
    ChunkEnd = position_ + std::max(length, 0);
    // Two bytes more than the two rows: the filters may read and write back a word at the
    // last pixel.
    std::vector<std::uint8_t> rows(2 * (static_cast<std::size_t>(RowLength) + 1) + 2, 0);
    RowPair[0] = rows.data();
    RowPair[1] = rows.data() + RowLength + 1;
    CurrentRow = 1;
    struct ForgetRows {
      std::uint8_t** pair;
      ~ForgetRows() { pair[0] = pair[1] = nullptr; }
    } forgetRows{RowPair};

    if (OwnerImage->InterlaceKind == 0) {
      DecodeSequential(pipe, crc);
    } else if (OwnerImage->InterlaceKind == 1) {
      DecodeAdam7(pipe, crc);
    }
  }

  // What the rows did not need of this chunk still counts for its CRC.
  std::uint8_t rest[4096];
  while (position_ < ChunkEnd) {
    const std::int64_t got =
        ReadCounted(pipe, rest, std::min<std::int64_t>(ChunkEnd - position_, sizeof rest));
    if (got == 0) break;
    crc = AddToCrc(crc, rest, got);
  }
  CheckChunkCrc(pipe, crc);
  return true;
}
