/*
 * Widens one bitmap row at a time into 32-bit words, with a separate loop for each pixel depth.
 * DibRowToArgb picks the loop from the bit count; the indexed depths go through the caller's
 * table, the others build the word from the row's own bytes. For 24 bits it takes the last entry
 * of the list that Available builds from the processor's features. The vector loops hand their
 * leftover pixels to BgrPortable, so that one loop finishes each 24-bit row.
 */
#include "platform/BmpRows.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOLLIVEX_X86 1
#endif

namespace {

constexpr TColor32 kOpaque = 0xFF000000u;

void BgrPortable(const std::uint8_t* p, TColor32* out, int count) {
  int x = 0;
  // The last pixel is left to the byte loop below, because a four-byte load there would read one
  // byte past the row.
  if constexpr (std::endian::native == std::endian::little) {
    // One load a pixel: its fourth byte is the next pixel's, which the alpha covers.
    for (; x + 1 < count; ++x, p += 3) {
      TColor32 word;
      std::memcpy(&word, p, sizeof word);
      out[x] = word | kOpaque;
    }
  }
  for (; x < count; ++x, p += 3)
    out[x] = kOpaque | static_cast<TColor32>(p[2]) << 16 | static_cast<TColor32>(p[1]) << 8 | p[0];
}

#ifdef TOLLIVEX_X86
// Four pixels a lane: twelve bytes spread into four words, the alpha byte set. Each 16-byte
// load reads four bytes past its pixels, so the vector loop leaves the last pixels to the
// plain one.
__attribute__((target("ssse3"))) void BgrSsse3(const std::uint8_t* p, TColor32* out, int count) {
  // An index of -1 makes the shuffle write zero, which leaves the top byte of each word free for
  // the alpha.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaque));
  int x = 0;
  // The fourth load starts at byte 36 and ends at byte 52. Seventeen pixels hold only 51 bytes, so
  // 18 must remain although 16 are converted.
  for (; x + 18 <= count; x += 16, p += 48) {
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * i),
                       _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
    }
  }
  BgrPortable(p, out + x, count - x);
}

__attribute__((target("avx2"))) void BgrAvx2(const std::uint8_t* p, TColor32* out, int count) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kOpaque));
  int x = 0;
  for (; x + 18 <= count; x += 16, p += 48) {
    for (int i = 0; i < 2; ++i) {
      const std::uint8_t* q = p + 24 * i;
      // The 256-bit shuffle cannot move bytes between its 128-bit halves, so each half gets its
      // own twelve-byte group. The last load again ends at byte 52, hence the same bound of 18.
      const __m256i v = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 12)), 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8 * i),
                          _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
    }
  }
  BgrPortable(p, out + x, count - x);
}
#endif

std::vector<BgrRowFunction> Available() {
  // Order matters: the portable loop keeps the list from being empty, and the widest supported one
  // must come last, where DibRowToArgb looks.
  std::vector<BgrRowFunction> functions{BgrPortable};
#ifdef TOLLIVEX_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) functions.push_back(BgrSsse3);
  if (__builtin_cpu_supports("avx2")) functions.push_back(BgrAvx2);
#endif
  return functions;
}

void Bgra(const std::uint8_t* p, TColor32* out, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    // The stored bytes are the word itself.
    std::memcpy(out, p, static_cast<std::size_t>(count) * sizeof(TColor32));
  } else {
    for (int x = 0; x < count; ++x, p += 4) {
      out[x] = static_cast<TColor32>(p[3]) << 24 | static_cast<TColor32>(p[2]) << 16 |
               static_cast<TColor32>(p[1]) << 8 | p[0];
    }
  }
}

void Indices8(const std::uint8_t* row, const TColor32* table, TColor32* out, int count) {
  int x = 0;
  // Eight indices a load (a gather instruction is slower than this).
  for (; std::endian::native == std::endian::little && x + 8 <= count; x += 8) {
    std::uint64_t v;
    std::memcpy(&v, row + x, 8);
    // The low byte of v is the leftmost pixel, which holds only on little-endian machines.
    for (int j = 0; j < 8; ++j) out[x + j] = table[(v >> (8 * j)) & 0xFFu];
  }
  for (; x < count; ++x) out[x] = table[row[x]];
}

void Indices4(const std::uint8_t* row, const TColor32* table, TColor32* out, int count) {
  int x = 0;
  for (; x + 2 <= count; x += 2, ++row) {
    out[x] = table[*row >> 4];
    out[x + 1] = table[*row & 0x0F];
  }
  // An odd count ends in the high half of a byte: with 3 pixels in 0x12 0x30 the indices are 1, 2,
  // 3.
  if (x < count) out[x] = table[*row >> 4];
}

void Indices1(const std::uint8_t* row, const TColor32* table, TColor32* out, int count) {
  int x = 0;
  for (; x + 8 <= count; x += 8, ++row) {
    for (int b = 0; b < 8; ++b) out[x + b] = table[(*row >> (7 - b)) & 1];
  }
  // With 11 pixels, one whole byte is done above and bits 7, 6 and 5 of the next remain.
  for (int b = 0; x < count; ++x, ++b) out[x] = table[(*row >> (7 - b)) & 1];
}

}  // namespace

void DibRowToArgb(const std::uint8_t* row, int bits, const TColor32* table, TColor32* out,
                  int count) {
  switch (bits) {
    case 1:
      Indices1(row, table, out, count);
      break;
    case 4:
      Indices4(row, table, out, count);
      break;
    case 8:
      Indices8(row, table, out, count);
      break;
    case 24: {
      // Chosen once, at the first 24-bit row, and kept for later calls.
      static const BgrRowFunction bgr = Available().back();
      bgr(row, out, count);
      break;
    }
    case 32:
      Bgra(row, out, count);
      break;
    // Any other depth leaves out untouched.
    default:
      break;
  }
}

std::vector<BgrRowFunction> BgrRowFunctions() { return Available(); }
