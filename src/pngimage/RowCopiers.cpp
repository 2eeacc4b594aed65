// The row copiers: each writes one unfiltered row into the header chunk's bitmap line and,
// for grey with alpha and RGBA, its alpha row. Sequential copiers fill a whole image row;
// pass copiers spread an Adam7 pass row over the columns of its pass. 16-bit samples keep
// their high byte; colour samples of RGB and RGBA pass through the gamma table, the others
// take it through the colour table.

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
#endif

#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngImage.h"

namespace {

// The copiers of each colour type and depth: 0 and 3 share all but the 2-bit ones.
struct CopierRow {
  std::uint8_t kind, depth;
  TChunkIDAT::TRowCopier row;
  TChunkIDAT::TPassCopier pass;
};
constexpr CopierRow kCopiers[] = {
    {ckGrey, 1, &TChunkIDAT::CopyPackedRow, &TChunkIDAT::SpreadPackedPass},
    {ckGrey, 4, &TChunkIDAT::CopyPackedRow, &TChunkIDAT::SpreadPackedPass},
    {ckGrey, 8, &TChunkIDAT::CopyPackedRow, &TChunkIDAT::SpreadPackedPass},
    {ckGrey, 2, &TChunkIDAT::CopyGrey2Row, &TChunkIDAT::SpreadGrey2Pass},
    {ckGrey, 16, &TChunkIDAT::CopyGrey16Row, &TChunkIDAT::SpreadGrey16Pass},
    {ckIndexed, 1, &TChunkIDAT::CopyPackedRow, &TChunkIDAT::SpreadPackedPass},
    {ckIndexed, 4, &TChunkIDAT::CopyPackedRow, &TChunkIDAT::SpreadPackedPass},
    {ckIndexed, 8, &TChunkIDAT::CopyPackedRow, &TChunkIDAT::SpreadPackedPass},
    {ckIndexed, 2, &TChunkIDAT::CopyIndex2Row, &TChunkIDAT::SpreadIndex2Pass},
    {ckIndexed, 16, &TChunkIDAT::CopyGrey16Row, &TChunkIDAT::SpreadGrey16Pass},
    {ckRgb, 8, &TChunkIDAT::CopyRgb8Row, &TChunkIDAT::SpreadRgb8Pass},
    {ckRgb, 16, &TChunkIDAT::CopyRgb16Row, &TChunkIDAT::SpreadRgb16Pass},
    {ckGreyAlpha, 8, &TChunkIDAT::CopyGreyAlpha8Row, &TChunkIDAT::SpreadGreyAlpha8Pass},
    {ckGreyAlpha, 16, &TChunkIDAT::CopyGreyAlpha16Row, &TChunkIDAT::SpreadGreyAlpha16Pass},
    {ckRgbAlpha, 8, &TChunkIDAT::CopyRgba8Row, &TChunkIDAT::SpreadRgba8Pass},
    {ckRgbAlpha, 16, &TChunkIDAT::CopyRgba16Row, &TChunkIDAT::SpreadRgba16Pass},
};

const CopierRow* FindCopiers(const TChunkIHDR& header) {
  for (const auto& c : kCopiers) {
    if (c.kind == header.ColourKind && c.depth == header.SampleDepth) return &c;
  }
  return nullptr;
}

}  // namespace

TChunkIDAT::TRowCopier TChunkIDAT::ChooseRowCopier() const {
  const CopierRow* c = FindCopiers(*HeaderRef);
  return c == nullptr ? nullptr : c->row;
}

TChunkIDAT::TPassCopier TChunkIDAT::ChoosePassCopier() const {
  const CopierRow* c = FindCopiers(*HeaderRef);
  return c == nullptr ? nullptr : c->pass;
}

namespace {

// One pixel of a whole-byte layout: `s` its row bytes, `out` its line bytes, `a` its alpha.
// Colour: blue, green, red through the gamma table from row offsets B, G, R.
template <int Bytes, int R, int G, int B, int Alpha = -1>
struct Colour {
  static constexpr int kBytes = Bytes;
  static constexpr int kLineBytes = 3;
  static void Put(const std::uint8_t* s, std::uint8_t* out, std::uint8_t* a, const std::uint8_t* lut) {
    out[0] = lut[s[B]];
    out[1] = lut[s[G]];
    out[2] = lut[s[R]];
    if constexpr (Alpha >= 0) *a = s[Alpha];
  }
};
// Grey: the sample (its high byte) is the colour-table index; no gamma here.
template <int Bytes, int Alpha = -1>
struct Grey {
  static constexpr int kBytes = Bytes;
  static constexpr int kLineBytes = 1;
  static void Put(const std::uint8_t* s, std::uint8_t* out, std::uint8_t* a, const std::uint8_t*) {
    out[0] = s[0];
    if constexpr (Alpha >= 0) *a = s[Alpha];
  }
};
using Rgb8 = Colour<3, 0, 1, 2>;
using Rgb16 = Colour<6, 0, 2, 4>;
using Rgba8 = Colour<4, 0, 1, 2, 3>;
using Rgba16 = Colour<8, 0, 2, 4, 6>;
using Grey16 = Grey<2>;
using GreyAlpha8 = Grey<2, 1>;
using GreyAlpha16 = Grey<4, 2>;

// Layouts without alpha get a scratch byte, so one loop serves every layout.
template <class Layout>
void CopyRow(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha, std::int32_t width,
             const std::uint8_t* lut) {
  std::uint8_t scratch = 0;
  const bool keepAlpha = alpha != nullptr;
  for (std::int32_t x = 0; x < width; ++x) {
    Layout::Put(row + Layout::kBytes * x, line + Layout::kLineBytes * x,
                keepAlpha ? alpha + x : &scratch, lut);
  }
}

template <class Layout>
void SpreadRow(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha,
               std::int32_t width, const std::uint8_t* lut) {
  std::uint8_t scratch = 0;
  const bool keepAlpha = alpha != nullptr;
  for (std::int32_t x = Adam7ColStart[pass]; x < width; x += Adam7ColStep[pass], row += Layout::kBytes)
    Layout::Put(row, line + Layout::kLineBytes * x, keepAlpha ? alpha + x : &scratch, lut);
}

// Asked once a row, so a library compare rather than a byte loop.
bool IsIdentityLut(const std::uint8_t* lut) {
  static const auto identity = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
    return t;
  }();
  return std::memcmp(lut, identity.data(), identity.size()) == 0;
}

// Red, green, blue into blue, green, red, `width` (at least 1) pixels.
void SwapRgbRowPortable(const std::uint8_t* row, std::uint8_t* line, std::int32_t width,
                        std::int32_t from) {
  // A pixel is the low three bytes of a byte-swapped, shifted word; each word store spills
  // one byte into the next pixel, which that pixel overwrites, and the last pixel stores its
  // three bytes alone: the line may end there.
  const std::int32_t last = width - 1;
  std::int32_t x = from;
  for (; x < last; ++x) {
    std::uint32_t v;
    std::memcpy(&v, row + 3 * static_cast<std::size_t>(x), 4);
    const std::uint32_t bgr = __builtin_bswap32(v) >> 8;
    std::memcpy(line + 3 * static_cast<std::size_t>(x), &bgr, 4);
  }
  const std::uint8_t* s = row + 3 * static_cast<std::size_t>(last);
  std::uint8_t* out = line + 3 * static_cast<std::size_t>(last);
  out[0] = s[2];
  out[1] = s[1];
  out[2] = s[0];
}

#if defined(__x86_64__) && defined(__GNUC__)
// Five pixels of each 16 bytes swapped by one byte shuffle; the 16-byte store spills into
// what the next step writes, so the steps stop while 16 bytes are left in the row.
__attribute__((target("ssse3"))) void SwapRgbRowSsse3(const std::uint8_t* row, std::uint8_t* line,
                                                      std::int32_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  const std::size_t bytes = 3 * static_cast<std::size_t>(width);
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_shuffle_epi8(v, order));
  }
  SwapRgbRowPortable(row, line, width, static_cast<std::int32_t>(i / 3));
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// 16-bit RGB without gamma, four pixels a step: the high bytes of red, green and blue as
// blue, green, red, gathered from two overlapping loads. Answers the pixels done; the steps
// stop while the 16-byte store would pass the line's end.
__attribute__((target("ssse3"))) std::int32_t SwapRgb16Ssse3(const std::uint8_t* row,
                                                             std::uint8_t* line, std::int32_t width) {
  const __m128i first = _mm_setr_epi8(4, 2, 0, 10, 8, 6, -1, 14, 12, -1, -1, -1, -1, -1, -1, -1);
  const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 8, -1, -1, 14, 12, 10, -1, -1, -1, -1);
  std::int32_t x = 0;
  for (; 3 * static_cast<std::int64_t>(x) + 16 <= 3 * static_cast<std::int64_t>(width); x += 4) {
    const std::uint8_t* s = row + 6 * static_cast<std::size_t>(x);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    const __m128i bgr = _mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 3 * static_cast<std::size_t>(x)), bgr);
  }
  return x;
}

// 8-bit RGBA without gamma, four pixels a step: blue, green, red into the line, alpha into
// the alpha row. Answers the pixels done, stopping while the 16-byte store would pass the
// line's end.
__attribute__((target("ssse3"))) std::int32_t SplitRgba8Ssse3(const std::uint8_t* row,
                                                              std::uint8_t* line, std::uint8_t* alpha,
                                                              std::int32_t width) {
  const __m128i colour = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m128i alphas = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  std::int32_t x = 0;
  for (; 3 * static_cast<std::int64_t>(x) + 16 <= 3 * static_cast<std::int64_t>(width); x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * static_cast<std::size_t>(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 3 * static_cast<std::size_t>(x)),
                     _mm_shuffle_epi8(v, colour));
    const auto a4 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(v, alphas)));
    std::memcpy(alpha + x, &a4, 4);
  }
  return x;
}

// 16-bit RGBA without gamma, four pixels a step from two loads: the high bytes of red,
// green and blue as blue, green, red into the line, alpha's high byte into the alpha row.
__attribute__((target("ssse3"))) std::int32_t SplitRgba16Ssse3(const std::uint8_t* row,
                                                               std::uint8_t* line, std::uint8_t* alpha,
                                                               std::int32_t width) {
  const __m128i firstColour = _mm_setr_epi8(4, 2, 0, 12, 10, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i secondColour = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 2, 0, 12, 10, 8, -1, -1, -1, -1);
  const __m128i firstAlpha = _mm_setr_epi8(6, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i secondAlpha = _mm_setr_epi8(-1, -1, 6, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  std::int32_t x = 0;
  for (; 3 * static_cast<std::int64_t>(x) + 16 <= 3 * static_cast<std::int64_t>(width); x += 4) {
    const std::uint8_t* s = row + 8 * static_cast<std::size_t>(x);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 3 * static_cast<std::size_t>(x)),
                     _mm_or_si128(_mm_shuffle_epi8(a, firstColour), _mm_shuffle_epi8(b, secondColour)));
    const auto a4 = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_or_si128(_mm_shuffle_epi8(a, firstAlpha), _mm_shuffle_epi8(b, secondAlpha))));
    std::memcpy(alpha + x, &a4, 4);
  }
  return x;
}
#endif

void SwapRgbRow(const std::uint8_t* row, std::uint8_t* line, std::int32_t width) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasSsse3()) {
    SwapRgbRowSsse3(row, line, width);
    return;
  }
#endif
  SwapRgbRowPortable(row, line, width, 0);
}

// Four 2-bit samples of a byte, most significant first, as two bytes of 4-bit pixels.
void Expand2Bit(const std::uint8_t* row, std::uint8_t* line, std::int32_t rowLength, int scale) {
  for (std::int32_t i = 0; i < rowLength; ++i) {
    const int b = row[i];
    const int p0 = (b >> 6) & 3, p1 = (b >> 4) & 3, p2 = (b >> 2) & 3, p3 = b & 3;
    line[2 * i] = static_cast<std::uint8_t>(scale * p0 * 16 + scale * p1);
    line[2 * i + 1] = static_cast<std::uint8_t>(scale * p2 * 16 + scale * p3);
  }
}

void Spread2Bit(int pass, const std::uint8_t* row, std::uint8_t* line, std::int32_t rowLength,
                std::int32_t width, int scale) {
  std::int32_t x = Adam7ColStart[pass];
  for (std::int32_t i = 0; i < rowLength; ++i) {
    for (int shift = 6; shift >= 0; shift -= 2, x += Adam7ColStep[pass]) {
      if (x >= width) continue;
      const int sample = scale * ((row[i] >> shift) & 3);
      line[x / 2] |= static_cast<std::uint8_t>((x % 2 == 0) ? sample << 4 : sample);
    }
  }
}

}  // namespace

void TChunkIDAT::CopyPackedRow(const std::uint8_t* row, std::uint8_t* line, std::uint8_t*) {
  std::memcpy(line, row, static_cast<std::size_t>(RowLength));
}
void TChunkIDAT::CopyIndex2Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t*) {
  Expand2Bit(row, line, RowLength, 1);
}
void TChunkIDAT::CopyGrey2Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t*) {
  Expand2Bit(row, line, RowLength, 5);
}
void TChunkIDAT::CopyGrey16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t*) {
  CopyRow<Grey16>(row, line, nullptr, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::CopyRgb8Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t*) {
  const std::uint8_t* lut = OwnerImage->GammaLut;
  if (std::endian::native != std::endian::little || WidthPx <= 0 || !IsIdentityLut(lut)) {
    CopyRow<Rgb8>(row, line, nullptr, WidthPx, lut);
    return;
  }
  SwapRgbRow(row, line, WidthPx);
}
void TChunkIDAT::CopyRgb16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t*) {
  const std::uint8_t* lut = OwnerImage->GammaLut;
  std::int32_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasSsse3() && IsIdentityLut(lut)) x = SwapRgb16Ssse3(row, line, WidthPx);
#endif
  CopyRow<Rgb16>(row + 6 * static_cast<std::size_t>(x), line + 3 * static_cast<std::size_t>(x),
                 nullptr, WidthPx - x, lut);
}
void TChunkIDAT::CopyGreyAlpha8Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha) {
  CopyRow<GreyAlpha8>(row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::CopyGreyAlpha16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha) {
  CopyRow<GreyAlpha16>(row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::CopyRgba8Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha) {
  const std::uint8_t* lut = OwnerImage->GammaLut;
  if (std::endian::native != std::endian::little || alpha == nullptr || WidthPx <= 0 ||
      !IsIdentityLut(lut)) {
    CopyRow<Rgba8>(row, line, alpha, WidthPx, lut);
    return;
  }
  // Without gamma a pixel is a word: byte-swapped and shifted, red, green, blue, alpha
  // become blue, green, red. Each word store spills one byte into the next pixel, which that
  // pixel overwrites; the last pixel stores its three bytes alone, its line may end there.
  const std::int32_t last = WidthPx - 1;
  std::int32_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasSsse3()) x = SplitRgba8Ssse3(row, line, alpha, WidthPx);
#endif
#if defined(__SSE2__)
  // Four pixels a step while a fifth follows to take the spill of the last 8-byte store.
  const __m128i low = _mm_set1_epi32(0xFF), middle = _mm_set1_epi32(0xFF00);
  for (; x + 4 < WidthPx; x += 4) {
    const auto* four = reinterpret_cast<const __m128i*>(row + 4 * static_cast<std::size_t>(x));
    const __m128i v = _mm_loadu_si128(four);
    __m128i a = _mm_srli_epi32(v, 24);
    a = _mm_packus_epi16(_mm_packs_epi32(a, a), a);
    const auto a4 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(a));
    std::memcpy(alpha + x, &a4, 4);
    const __m128i bgr = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_and_si128(v, middle)),
        _mm_slli_epi32(_mm_and_si128(v, low), 16));
    // Two pixels of a half into six bytes, the zero byte of each word squeezed out.
    const auto squeeze = [](std::uint64_t q) {
      return (q & 0xFFFFFFu) | ((q >> 8) & 0xFFFFFF000000u);
    };
    const std::uint64_t first = squeeze(static_cast<std::uint64_t>(_mm_cvtsi128_si64(bgr)));
    const std::uint64_t second =
        squeeze(static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bgr, bgr))));
    std::memcpy(line + 3 * static_cast<std::size_t>(x), &first, 8);
    std::memcpy(line + 3 * static_cast<std::size_t>(x) + 6, &second, 8);
  }
#endif
  for (; x < last; ++x) {
    std::uint32_t v;
    std::memcpy(&v, row + 4 * static_cast<std::size_t>(x), 4);
    const std::uint32_t bgr = __builtin_bswap32(v) >> 8;
    std::memcpy(line + 3 * static_cast<std::size_t>(x), &bgr, 4);
    alpha[x] = static_cast<std::uint8_t>(v >> 24);
  }
  Rgba8::Put(row + 4 * static_cast<std::size_t>(last), line + 3 * static_cast<std::size_t>(last),
             alpha + last, lut);
}
void TChunkIDAT::CopyRgba16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha) {
  const std::uint8_t* lut = OwnerImage->GammaLut;
  std::int32_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (alpha != nullptr && HasSsse3() && IsIdentityLut(lut)) x = SplitRgba16Ssse3(row, line, alpha, WidthPx);
#endif
  CopyRow<Rgba16>(row + 8 * static_cast<std::size_t>(x), line + 3 * static_cast<std::size_t>(x),
                  alpha == nullptr ? nullptr : alpha + x, WidthPx - x, lut);
}

void TChunkIDAT::SpreadPackedPass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                  std::uint8_t*) {
  const int d = HeaderRef->SampleDepth;
  std::int32_t x = Adam7ColStart[pass];
  for (std::int32_t i = 0; i < RowLength; ++i) {
    for (int shift = FirstShift[d]; shift >= 0; shift -= d, x += Adam7ColStep[pass]) {
      if (x >= WidthPx) continue;
      const int sample = (row[i] >> shift) & SampleMask[d];
      const std::int64_t bit = static_cast<std::int64_t>(d) * x;
      line[bit / 8] |= static_cast<std::uint8_t>(sample << (FirstShift[d] - bit % 8));
    }
  }
}
void TChunkIDAT::SpreadIndex2Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                  std::uint8_t*) {
  Spread2Bit(pass, row, line, RowLength, WidthPx, 1);
}
void TChunkIDAT::SpreadGrey2Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                 std::uint8_t*) {
  Spread2Bit(pass, row, line, RowLength, WidthPx, 5);
}
void TChunkIDAT::SpreadGrey16Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                  std::uint8_t*) {
  SpreadRow<Grey16>(pass, row, line, nullptr, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::SpreadRgb8Pass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t*) {
  SpreadRow<Rgb8>(pass, row, line, nullptr, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::SpreadRgb16Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                 std::uint8_t*) {
  SpreadRow<Rgb16>(pass, row, line, nullptr, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::SpreadGreyAlpha8Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                      std::uint8_t* alpha) {
  SpreadRow<GreyAlpha8>(pass, row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::SpreadGreyAlpha16Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                       std::uint8_t* alpha) {
  SpreadRow<GreyAlpha16>(pass, row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::SpreadRgba8Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                 std::uint8_t* alpha) {
  SpreadRow<Rgba8>(pass, row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::SpreadRgba16Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                                  std::uint8_t* alpha) {
  SpreadRow<Rgba16>(pass, row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
