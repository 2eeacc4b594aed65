// The image-data writer: every save packs the picture row by row straight from the bitmap,
// filters each row, and deflates the rows into one zlib stream whose output buffer goes to
// the stream as an IDAT chunk each time it fills.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/IdatPipe.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"
#include "platform/SizeCheck.h"
#include "platform/Stream.h"

namespace {

// The most data one chunk may carry by the PNG standard.
constexpr std::uint64_t kMaxChunkData = 0x7FFFFFFFu;

// What deflate can make of n bytes at its worst, at any level (the stored blocks' overhead,
// the zlib header and checksum), with room to spare.
std::uint64_t DeflateWorstCase(std::uint64_t n) { return n + (n + 7) / 8 + (n + 63) / 64 + 64; }

[[noreturn]] void RaiseDeflateError(int result) {
  if (result == Z_MEM_ERROR) RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
  RaiseCodecError<EPNGZLIBError>(LoadCodecString(kMsgZlibError) + ZlibResultText(result));
}

// Rows of a pass: those from its first row on, one every step, within the picture.
std::int64_t PassRows(int k, std::int32_t height) {
  return height > Adam7RowStart[k] ? (height - Adam7RowStart[k] + Adam7RowStep[k] - 1) / Adam7RowStep[k] : 0;
}

std::int32_t PassWidth(int k, std::int32_t width) {
  return width > Adam7ColStart[k] ? (width - Adam7ColStart[k] + Adam7ColStep[k] - 1) / Adam7ColStep[k] : 0;
}

}  // namespace

void EmitIdatChunk(TStream& stream, const std::uint8_t* bytes, std::uint32_t count) {
  static constexpr std::uint8_t kType[4] = {'I', 'D', 'A', 'T'};
  std::uint8_t field[4];
  PutBigEndian32(field, count);
  stream.WriteBuffer(field, 4);
  stream.WriteBuffer(kType, 4);
  if (count > 0) stream.WriteBuffer(bytes, count);
  PutBigEndian32(field, AddToCrc(AddToCrc(0xFFFFFFFFu, kType, 4), bytes, count) ^ 0xFFFFFFFFu);
  stream.WriteBuffer(field, 4);
}

bool TChunkIDAT::WriteChunk(TStream& stream) {
  HeaderRef = &RequireOwnerHeader();
  TChunkIHDR& h = *HeaderRef;
  WidthPx = static_cast<std::int32_t>(h.PixelsWide);
  HeightPx = static_cast<std::int32_t>(h.PixelsHigh);
  OwnerImage->RowLayout(RowLength, PixelBytes);

  // Without a row routine, or with a picture that does not match its header, there is
  // nothing sound to write.
  const bool hasPixels = WidthPx > 0 && HeightPx > 0;
  const bool hasAlpha = h.ColourKind == ckGreyAlpha || h.ColourKind == ckRgbAlpha;
  if (ChooseRowPacker() == nullptr ||
      h.DibInfo.bmiHeader.biBitCount != DibBitCount(h.ColourKind, h.SampleDepth) ||
      (hasPixels && (h.DibBits == nullptr || (hasAlpha && h.AlphaPlane == nullptr))))
    RaiseCodecMessage<EPNGHeaderNotPresent>(kMsgNoHeader);

  // Raw rows, [5] the current one, [0] the previous one, [1]..[4] the filter outputs.
  const std::uint8_t allowed = OwnerImage->AllowedFilters;
  int buffers = 2;
  for (int f = rfSub; f <= rfPaeth; ++f) buffers += (allowed >> f) & 1;
  const auto rowBytes = ImageBytes(RowLength, buffers, 1);
  if (!rowBytes) RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
  std::vector<std::uint8_t> rows;
  try {
    rows.assign(std::max<std::size_t>(*rowBytes, 1), 0);
  } catch (const std::bad_alloc&) {
    RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
  }
  struct ForgetRows {
    std::uint8_t** rows;
    ~ForgetRows() { std::fill(rows, rows + 6, nullptr); }
  } forgetRows{FilterRows};
  std::uint8_t* next = rows.data();
  FilterRows[5] = next;
  FilterRows[0] = next += RowLength;
  for (int f = rfSub; f <= rfPaeth; ++f) {
    if ((allowed >> f) & 1) FilterRows[f] = next += RowLength;
  }

  // The deflater's buffer is IdatLimit bytes (never more than a chunk may hold), and never
  // more than the whole stream can take: the cuts are the same, the memory is not.
  std::uint64_t raw = 0;
  if (OwnerImage->InterlaceKind == 0) {
    raw = RowLength > 0 ? static_cast<std::uint64_t>(std::max(HeightPx, 0)) * (RowLength + 1u) : 0;
  } else {
    for (int k = 0; k < 7; ++k) {
      const std::int32_t passBytes = PackedRowBytes(PassWidth(k, WidthPx), h.ColourKind, h.SampleDepth);
      if (passBytes > 0) raw += static_cast<std::uint64_t>(PassRows(k, HeightPx)) * (passBytes + 1u);
    }
  }
  const std::uint64_t limit = std::clamp<std::uint64_t>(OwnerImage->IdatLimit, 1, kMaxChunkData);
  const std::uint64_t bufferSize = std::min(limit, DeflateWorstCase(raw));
  if (!ImageBytes(static_cast<std::int64_t>(bufferSize), 1, 1))
    RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);

  IdatPipe pipe;
  int opened = Z_OK;
  try {
    opened = OpenDeflater(stream, OwnerImage->DeflateLevel, static_cast<std::uint32_t>(bufferSize), pipe);
  } catch (const std::bad_alloc&) {
    RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
  }
  TDeflaterGuard closeDeflater(pipe);
  // A level outside 0 to 9 is refused here, before any image data is written.
  if (opened != Z_OK) RaiseDeflateError(opened);

  if (OwnerImage->InterlaceKind == 0) {
    EncodeSequential(stream, pipe);
  } else if (OwnerImage->InterlaceKind == 1) {
    EncodeAdam7(stream, pipe);
  }
  return true;
}

void TChunkIDAT::EncodeSequential(TStream& stream, IdatPipe& pipe) {
  (void)stream;
  const TRowPacker pack = ChooseRowPacker();
  TChunkIHDR& h = *HeaderRef;
  // A picture of no rows or no columns is the empty zlib stream, as in Adam7 order.
  if (RowLength > 0 && HeightPx > 0) {
    const std::uint8_t* line = h.DibBits + static_cast<std::int64_t>(h.RowStride) * (HeightPx - 1);
    const std::uint8_t* alpha = h.AlphaPlane;
    for (std::int32_t y = 0; y < HeightPx; ++y) {
      (this->*pack)(line, FilterRows[5], alpha);
      const std::uint8_t f = PickFilter();
      DeflateInto(pipe, &f, 1);
      DeflateInto(pipe, FilterRows[f], RowLength);
      if (y + 1 < HeightPx) {
        line -= h.RowStride;
        if (alpha != nullptr) alpha += WidthPx;
      }
    }
  }
  FinishDeflate(pipe);
}

void TChunkIDAT::EncodeAdam7(TStream& stream, IdatPipe& pipe) {
  (void)stream;
  const TPassGatherer gather = ChoosePassGatherer();
  TChunkIHDR& h = *HeaderRef;
  for (int k = 0; k < 7; ++k) {
    RowLength = PackedRowBytes(PassWidth(k, WidthPx), h.ColourKind, h.SampleDepth);
    if (RowLength <= 0) continue;  // no column in this pass: not even filter bytes
    std::memset(FilterRows[0], 0, static_cast<std::size_t>(RowLength));
    for (std::int32_t y = Adam7RowStart[k]; y < HeightPx; y += Adam7RowStep[k]) {
      const std::uint8_t* line = h.DibBits + static_cast<std::int64_t>(h.RowStride) * (HeightPx - 1 - y);
      const std::uint8_t* alpha =
          h.AlphaPlane != nullptr ? h.AlphaPlane + static_cast<std::int64_t>(WidthPx) * y : nullptr;
      (this->*gather)(k, line, FilterRows[5], alpha);
      const std::uint8_t f = PickFilter();
      DeflateInto(pipe, &f, 1);
      DeflateInto(pipe, FilterRows[f], RowLength);
    }
  }
  FinishDeflate(pipe);
}

std::uint8_t TChunkIDAT::PickFilter() {
  const std::uint8_t* r = FilterRows[5];
  const std::uint8_t* p = FilterRows[0];
  const std::int32_t n = RowLength;
  const std::int32_t bpp = std::max(PixelBytes, 1);
  const std::uint8_t allowed = OwnerImage->AllowedFilters;
  const auto left = [&](std::int32_t i) -> int { return i >= bpp ? r[i - bpp] : 0; };
  const auto upperLeft = [&](std::int32_t i) -> int { return i >= bpp ? p[i - bpp] : 0; };

  if (allowed & (1u << rfSub)) {
    for (std::int32_t i = 0; i < n; ++i) FilterRows[rfSub][i] = static_cast<std::uint8_t>(r[i] - left(i));
  }
  if (allowed & (1u << rfUp)) {
    for (std::int32_t i = 0; i < n; ++i) FilterRows[rfUp][i] = static_cast<std::uint8_t>(r[i] - p[i]);
  }
  if (allowed & (1u << rfAverage)) {
    for (std::int32_t i = 0; i < n; ++i)
      FilterRows[rfAverage][i] = static_cast<std::uint8_t>(r[i] - ((p[i] + left(i)) >> 1));
  }
  if (allowed & (1u << rfPaeth)) {
    for (std::int32_t i = 0; i < n; ++i)
      FilterRows[rfPaeth][i] = static_cast<std::uint8_t>(
          r[i] - PaethPick(static_cast<std::uint8_t>(left(i)), p[i], static_cast<std::uint8_t>(upperLeft(i))));
  }
  std::memcpy(FilterRows[0], r, static_cast<std::size_t>(n));

  const std::uint8_t known = allowed & 0x1F;
  if (known == 0 || known == (1u << rfNone)) return rfNone;
  std::uint8_t choice = rfNone;
  std::int32_t best = 0;
  for (std::uint8_t f = rfNone; f <= rfPaeth; ++f) {
    if ((known & (1u << f)) == 0) continue;
    if (known == (1u << f)) return f;
    // Bytes that repeat one of the two before them: what deflate finds cheapest.
    const std::uint8_t* out = FilterRows[f];
    std::int32_t score = 0;
    for (std::int32_t j = 2; j < n; ++j) score += out[j] == out[j - 1] || out[j] == out[j - 2];
    if (score > best) {
      choice = f;
      best = score;
    }
  }
  return choice;
}

void TChunkIDAT::DeflateInto(IdatPipe& pipe, const std::uint8_t* bytes, std::int32_t count) {
  z_stream& z = pipe.ZStream;
  const uInt room = z.avail_out + static_cast<uInt>(z.next_out - pipe.StagingBuffer.get());
  z.next_in = const_cast<Bytef*>(bytes);
  z.avail_in = static_cast<uInt>(std::max(count, 0));
  while (z.avail_in > 0) {
    const int result = deflate(&z, Z_NO_FLUSH);
    if (result < 0 && result != Z_BUF_ERROR) RaiseDeflateError(result);
    if (z.avail_out == 0) {
      EmitIdatChunk(*pipe.DataStream, pipe.StagingBuffer.get(), room);
      z.next_out = pipe.StagingBuffer.get();
      z.avail_out = room;
    } else if (result != Z_OK) {
      // Input left and room left, yet no progress: the deflater is broken.
      RaiseDeflateError(result);
    }
  }
}

void TChunkIDAT::FinishDeflate(IdatPipe& pipe) {
  z_stream& z = pipe.ZStream;
  const uInt room = z.avail_out + static_cast<uInt>(z.next_out - pipe.StagingBuffer.get());
  z.next_in = nullptr;
  z.avail_in = 0;
  for (;;) {
    const int result = deflate(&z, Z_FINISH);
    if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && z.avail_out == 0))
      RaiseDeflateError(result);
    const uInt filled = room - z.avail_out;
    if (filled > 0) EmitIdatChunk(*pipe.DataStream, pipe.StagingBuffer.get(), filled);
    if (result == Z_STREAM_END) return;
    if (filled == 0) RaiseDeflateError(Z_BUF_ERROR);  // no end and no progress
    z.next_out = pipe.StagingBuffer.get();
    z.avail_out = room;
  }
}

void TPNGObject::SetLargestIdat(std::uint32_t value) { IdatLimit = std::max<std::uint32_t>(value, 65535); }
