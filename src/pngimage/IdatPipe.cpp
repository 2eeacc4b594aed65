/*
 * Wraps zlib in two ways. For streamed image data, an open call fills an IdatPipe with a fresh
 * zlib state and staging buffer, the caller then moves the data itself, and the matching close
 * call frees both. For a block already in memory, InflateBlock and DeflateBlock set up a temporary
 * zlib state and let one shared loop drive it to the end. AdlerUpdate computes the checksum that
 * the inflating pipe tells zlib not to verify.
 */
#include "pngimage/IdatPipe.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Stream.h"

namespace {

// A pipe that is still open must be closed first, since overwriting ZStream drops the zlib state
// it points to. The buffer's contents start undefined, and Adler starts at 1, the checksum of no
// data.
void ResetPipe(TStream& stream, IdatPipe& pipe, std::uint32_t bufferSize) {
  pipe.ZStream = z_stream{};
  pipe.StagingBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
  pipe.DataStream = &stream;
  pipe.StreamEnded = false;
  pipe.Adler = 1;
  std::memset(pipe.LastIn, 0, sizeof pipe.LastIn);
}

// Runs one zlib stream through a 256-byte window, appending what each step produced, until
// the stream's end. zlib answers Z_BUF_ERROR once no progress is possible, so a stream cut
// short ends the loop as a failure.
template <class Step, class End>
bool RunBlock(z_stream& z, Step step, End end, std::size_t limit,
              std::vector<std::uint8_t>& output, std::string& errorText) {
  // avail_out starts at 0, so the first pass sets up the window. A step that leaves room is
  // followed by one writing further along it, so the new bytes are the last `produced` before
  // next_out.
  std::uint8_t window[256];
  uLong before = z.total_out;
  for (;;) {
    if (z.avail_out == 0) {
      z.next_out = window;
      z.avail_out = sizeof window;
    }
    const int result = step(z);
    // Z_NEED_DICT also counts as failure here, as no dictionary is ever supplied.
    if (result != Z_OK && result != Z_STREAM_END) {
      errorText = z.msg != nullptr ? z.msg : "";
      end(z);
      return false;
    }
    const std::size_t produced = z.total_out - before;
    before = z.total_out;
    // Bytes already in `output` at the call count towards the limit, and a step that would pass it
    // adds nothing.
    if (output.size() + produced > limit) {
      errorText.clear();
      end(z);
      return false;
    }
    output.insert(output.end(), z.next_out - produced, z.next_out);
    if (result == Z_STREAM_END) break;
  }
  end(z);
  return true;
}

}  // namespace

std::uint32_t AdlerUpdate(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
  constexpr std::uint32_t kBase = 65521;
  // The most bytes after which the sums, taken modulo kBase before, still fit 32 bits.
  constexpr std::size_t kMost = 5552;
  std::uint32_t s1 = adler & 0xFFFF;
  std::uint32_t s2 = adler >> 16;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i secondWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (count >= 16) {
    // Rounds down to whole 16-byte blocks: 100 bytes give n = 96 and leave 4 to the scalar loop.
    const std::size_t n = std::min(count, kMost) & ~std::size_t{15};
    count -= n;
    // Per 16 bytes: s1 grows by their sum, s2 by 16 times s1 before them and by the bytes
    // weighted 16 down to 1. `before` adds up s1's vector part ahead of each block.
    __m128i sums = zero, before = zero, weighted = zero;
    for (std::size_t i = 0; i < n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      before = _mm_add_epi32(before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), firstWeights));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), secondWeights));
    }
    bytes += n;
    const auto total = [](__m128i x) {
      x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
      x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(x)));
    };
    // The s1 from before the run counts once for each of the n bytes. With n = 32 and a first
    // block of sixteen 1s, `before` ends at 16 and adds 16 x 16 = 256.
    const std::uint64_t t2 = s2 + static_cast<std::uint64_t>(s1) * n + 16 * total(before) + total(weighted);
    s1 = static_cast<std::uint32_t>((s1 + total(sums)) % kBase);
    s2 = static_cast<std::uint32_t>(t2 % kBase);
  }
#endif
  // From adler 1, the single byte 97 makes both sums 98, giving 0x00620062.
  while (count > 0) {
    const std::size_t n = std::min(count, kMost);
    for (std::size_t i = 0; i < n; ++i) {
      s1 += bytes[i];
      s2 += s1;
    }
    bytes += n;
    count -= n;
    s1 %= kBase;
    s2 %= kBase;
  }
  return s2 << 16 | s1;
}

int OpenInflater(TStream& stream, IdatPipe& pipe) {
  ResetPipe(stream, pipe, kInflaterStagingSize);
  const int result = inflateInit(&pipe.ZStream);
  // zlib still reads the stored sum but leaves its check to the reader (AdlerUpdate).
  if (result == Z_OK) inflateValidate(&pipe.ZStream, 0);
  return result;
}

void CloseInflater(IdatPipe& pipe) {
  inflateEnd(&pipe.ZStream);
  pipe.StagingBuffer.reset();
}

int OpenDeflater(TStream& stream, std::uint8_t level, std::uint32_t bufferSize, IdatPipe& pipe) {
  ResetPipe(stream, pipe, bufferSize);
  // The chunk writer works out the buffer's size as avail_out plus the distance of next_out from
  // the buffer's start, so both must be set together.
  pipe.ZStream.next_out = pipe.StagingBuffer.get();
  pipe.ZStream.avail_out = bufferSize;
  return deflateInit(&pipe.ZStream, level);
}

void CloseDeflater(IdatPipe& pipe) {
  deflateEnd(&pipe.ZStream);
  pipe.StagingBuffer.reset();
}

bool InflateBlock(const std::uint8_t* input, std::int32_t inputSize,
                  std::vector<std::uint8_t>& output, std::string& errorText, std::size_t limit) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(input);
  // A zero or negative size means no input, which fails here, while DeflateBlock turns it into a
  // valid empty stream.
  z.avail_in = inputSize > 0 ? static_cast<uInt>(inputSize) : 0;
  return RunBlock(
      z, [](z_stream& s) { return inflate(&s, Z_NO_FLUSH); }, [](z_stream& s) { inflateEnd(&s); },
      std::min(limit, kMaxInflatedBlock), output, errorText);
}

bool DeflateBlock(const std::uint8_t* input, std::int32_t inputSize, std::uint8_t level,
                  std::vector<std::uint8_t>& output, std::string& errorText) {
  z_stream z{};
  deflateInit(&z, level);
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = inputSize > 0 ? static_cast<uInt>(inputSize) : 0;
  return RunBlock(
      z, [](z_stream& s) { return deflate(&s, Z_FINISH); }, [](z_stream& s) { deflateEnd(&s); },
      kMaxInflatedBlock, output, errorText);
}
