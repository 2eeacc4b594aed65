/*
 * Converts one picture row at a time into 32-bit words with alpha in the top byte, then red, green
 * and blue, and finds the highest palette index in a packed row. The colour converters share one
 * plan: blocks of sixteen pixels go through vector instructions where the build and processor have
 * them, and a scalar loop carries on from the first pixel left over. Both paths must give the same
 * words, so a change to one belongs in the other too. A pixel that is keyed out or has alpha 0
 * becomes a word of 0, colour included.
 */
#include "editor/PngImportRows.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
// Defined for x86 builds only. The functions under it carry their own target attribute, so the
// rest of the code needs no SSSE3 at build time, and HasSsse3 decides at run time.
#define PNGROWS_SSSE3 1
#endif

namespace pngrows {

namespace {

constexpr Word kOpaque = 0xFF000000u;

// Three bytes blue, green, red as 0x00RRGGBB. Only the last pixel of a row is read this
// way: the others read four bytes at once, the fourth belonging to the next pixel.
Word Bgr3(const std::uint8_t* p) {
  return p[0] | (static_cast<Word>(p[1]) << 8) | (static_cast<Word>(p[2]) << 16);
}
// memcpy because pixels lie three bytes apart and are mostly unaligned. On a little-endian machine
// the bytes 10 20 30 40 (hex) load as 0x40302010, and the mask leaves 0x00302010.
Word Bgr4(const std::uint8_t* p) {
  Word v;
  std::memcpy(&v, p, 4);
  return v & 0x00FFFFFFu;
}

// Starts at x so that it can finish a row a vector loop began. The key is compared before alpha is
// added, so it must have a top byte of 0 to match at all.
void BgrKeyScalar(const std::uint8_t* bgr, Word* out, int x, int n, Word key) {
  for (; x < n; ++x) {
    const std::uint8_t* p = bgr + 3 * static_cast<std::size_t>(x);
    const Word c = x + 1 < n ? Bgr4(p) : Bgr3(p);
    out[x] = c == key ? 0 : c | kOpaque;
  }
}

void BgrAlphaScalar(const std::uint8_t* bgr, const std::uint8_t* alpha, Word* out, int x, int n) {
  for (; x < n; ++x) {
    const std::uint8_t* p = bgr + 3 * static_cast<std::size_t>(x);
    const Word c = x + 1 < n ? Bgr4(p) : Bgr3(p);
    out[x] = alpha[x] == 0 ? 0 : c | static_cast<Word>(alpha[x]) << 24;
  }
}

void GreyAlphaScalar(const std::uint8_t* grey, const std::uint8_t* alpha, Word* out, int x,
                     int n) {
  // The multiplication copies the sample into three bytes without a carry: 0x7F becomes 0x7F7F7F.
  for (; x < n; ++x)
    out[x] = alpha[x] == 0 ? 0 : grey[x] * 0x010101u | static_cast<Word>(alpha[x]) << 24;
}

#if PNGROWS_SSSE3
// Sixteen pixels of 24 bits, read as exactly 48 bytes, in four registers of four pixels,
// each pixel's bytes blue, green, red, 0.
struct Quads {
  __m128i q[4];
};

// Pixels 4, 8 and 12 begin at bytes 12, 24 and 36, so the two alignr steps and the final shift
// bring each group of four to the front of a register before one shared shuffle. An index of -1
// writes 0, which gives the empty top byte the key comparison relies on.
__attribute__((target("ssse3"))) inline Quads Load16(const std::uint8_t* p) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  return {{_mm_shuffle_epi8(a, spread), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread),
           _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread),
           _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread)}};
}

__attribute__((target("ssse3"))) void BgrKeySsse3(const std::uint8_t* bgr, Word* out, int n,
                                                  Word key) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
  const __m128i keys = _mm_set1_epi32(static_cast<int>(key));
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const Quads v = Load16(bgr + 3 * static_cast<std::size_t>(x));
    for (int k = 0; k < 4; ++k) {
      const __m128i clear = _mm_cmpeq_epi32(v.q[k], keys);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * k),
                       _mm_andnot_si128(clear, _mm_or_si128(v.q[k], opaque)));
    }
  }
  // At most 15 pixels remain here.
  BgrKeyScalar(bgr, out, x, n, key);
}

__attribute__((target("ssse3"))) void BgrAlphaSsse3(const std::uint8_t* bgr,
                                                    const std::uint8_t* alpha, Word* out, int n) {
  const __m128i top = _mm_set1_epi32(static_cast<int>(kOpaque));
  const __m128i zero = _mm_setzero_si128();
  // Alpha byte 4k + j of the sixteen into the top byte of word j of register k.
  const __m128i place[4] = {
      _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3),
      _mm_setr_epi8(-1, -1, -1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7),
      _mm_setr_epi8(-1, -1, -1, 8, -1, -1, -1, 9, -1, -1, -1, 10, -1, -1, -1, 11),
      _mm_setr_epi8(-1, -1, -1, 12, -1, -1, -1, 13, -1, -1, -1, 14, -1, -1, -1, 15)};
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
    Word* o = out + x;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) == 0xFFFF) {
      // A clear run, common around sprites: its colours are not read.
      std::memset(o, 0, 16 * sizeof(Word));
      continue;
    }
    const Quads v = Load16(bgr + 3 * static_cast<std::size_t>(x));
    for (int k = 0; k < 4; ++k) {
      const __m128i w = _mm_or_si128(v.q[k], _mm_shuffle_epi8(a, place[k]));
      // All ones where the alpha byte is 0; andnot then wipes the colour bytes of those words as
      // well.
      const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(w, top), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * k), _mm_andnot_si128(clear, w));
    }
  }
  BgrAlphaScalar(bgr, alpha, out, x, n);
}

// The processor is asked once and the answer kept. Calling an SSSE3 function without this check
// could stop the program with an illegal instruction.
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif

}  // namespace

void BgrKey(const std::uint8_t* bgr, Word* out, int n, Word key) {
#if PNGROWS_SSSE3
  if (HasSsse3()) return BgrKeySsse3(bgr, out, n, key);
#endif
  BgrKeyScalar(bgr, out, 0, n, key);
}

void BgrAlpha(const std::uint8_t* bgr, const std::uint8_t* alpha, Word* out, int n) {
#if PNGROWS_SSSE3
  if (HasSsse3()) return BgrAlphaSsse3(bgr, alpha, out, n);
#endif
  BgrAlphaScalar(bgr, alpha, out, 0, n);
}

void Grey(const std::uint8_t* grey, Word* out, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i full = _mm_set1_epi8(-1);
  for (; x + 16 <= n; x += 16) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
    // Two rounds of interleaving widen each sample: g g and g FF pair up as g g g FF, so 0x40
    // becomes 0xFF404040. Each half h covers eight pixels, stored as two groups of four.
    const __m128i gg[2] = {_mm_unpacklo_epi8(g, g), _mm_unpackhi_epi8(g, g)};
    const __m128i ga[2] = {_mm_unpacklo_epi8(g, full), _mm_unpackhi_epi8(g, full)};
    for (int h = 0; h < 2; ++h) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8 * h), _mm_unpacklo_epi16(gg[h], ga[h]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8 * h + 4),
                       _mm_unpackhi_epi16(gg[h], ga[h]));
    }
  }
#endif
  // Takes the remainder, or the whole row in a build without SSE2.
  for (; x < n; ++x) out[x] = grey[x] * 0x010101u | kOpaque;
}

void GreyAlpha(const std::uint8_t* grey, const std::uint8_t* alpha, Word* out, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi32(static_cast<int>(kOpaque));
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= n; x += 16) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
    const __m128i gg[2] = {_mm_unpacklo_epi8(g, g), _mm_unpackhi_epi8(g, g)};
    const __m128i ga[2] = {_mm_unpacklo_epi8(g, a), _mm_unpackhi_epi8(g, a)};
    // Filled in pixel order, w[0] holding pixels 0 to 3 and w[3] pixels 12 to 15, so register k
    // belongs at out + x + 4 * k.
    __m128i w[4];
    for (int h = 0; h < 2; ++h) {
      // Bytes grey, grey, grey, alpha: blue, green, red and alpha of one word.
      w[2 * h] = _mm_unpacklo_epi16(gg[h], ga[h]);
      w[2 * h + 1] = _mm_unpackhi_epi16(gg[h], ga[h]);
    }
    for (int k = 0; k < 4; ++k) {
      const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(w[k], top), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * k), _mm_andnot_si128(clear, w[k]));
    }
  }
#endif
  GreyAlphaScalar(grey, alpha, out, x, n);
}

// Looks at the first n pixels only, so padding bits at the row's end cannot raise the result. An
// empty row or another bit count gives 0.
unsigned HighestIndex(const std::uint8_t* row, int bitCount, int n) {
  unsigned highest = 0;
  int x = 0;
  switch (bitCount) {
    case 8: {
#if defined(__SSE2__)
      __m128i m = _mm_setzero_si128();
      // Each lane keeps its own running maximum; the sixteen are reduced to one after the loop.
      for (; x + 16 <= n; x += 16)
        m = _mm_max_epu8(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
      alignas(16) std::uint8_t lanes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), m);
      for (const std::uint8_t v : lanes) highest = v > highest ? v : highest;
#endif
      for (; x < n; ++x) highest = row[x] > highest ? row[x] : highest;
      break;
    }
    case 4:
      for (; x < n; ++x) {
        // The left pixel sits in the high half: byte 0x3A holds index 3, then 10.
        const unsigned i = (x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 15u;
        highest = i > highest ? i : highest;
      }
      break;
    case 1:
      // The leftmost pixel is the top bit; pixel 10 is byte 1 shifted right by 5. The loop ends at
      // the first 1, as no index can be higher.
      for (; x < n && highest == 0; ++x) highest = (row[x >> 3] >> (7 - (x & 7))) & 1u;
      break;
    default: break;
  }
  return highest;
}

}  // namespace pngrows
