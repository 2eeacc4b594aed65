// The row copiers: each writes one unfiltered row into the header chunk's bitmap line and,
// for grey with alpha and RGBA, its alpha row. Sequential copiers fill a whole image row;
// pass copiers spread an Adam7 pass row over the columns of its pass. 16-bit samples keep
// their high byte; colour samples of RGB and RGBA pass through the gamma table, the others
// take it through the colour table.

#include <cstring>

#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngImage.h"

TChunkIDAT::TRowCopier TChunkIDAT::ChooseRowCopier() const {
  const std::uint8_t kind = HeaderRef->ColourKind;
  const std::uint8_t depth = HeaderRef->SampleDepth;
  switch (kind) {
    case ckGrey:
    case ckIndexed:
      switch (depth) {
        case 1:
        case 4:
        case 8: return &TChunkIDAT::CopyPackedRow;
        case 2: return kind == ckGrey ? &TChunkIDAT::CopyGrey2Row : &TChunkIDAT::CopyIndex2Row;
        case 16: return &TChunkIDAT::CopyGrey16Row;
        default: return nullptr;
      }
    case ckRgb:
      return depth == 8 ? &TChunkIDAT::CopyRgb8Row : depth == 16 ? &TChunkIDAT::CopyRgb16Row : nullptr;
    case ckGreyAlpha:
      return depth == 8    ? &TChunkIDAT::CopyGreyAlpha8Row
             : depth == 16 ? &TChunkIDAT::CopyGreyAlpha16Row
                           : nullptr;
    case ckRgbAlpha:
      return depth == 8 ? &TChunkIDAT::CopyRgba8Row : depth == 16 ? &TChunkIDAT::CopyRgba16Row : nullptr;
    default: return nullptr;
  }
}

TChunkIDAT::TPassCopier TChunkIDAT::ChoosePassCopier() const {
  const std::uint8_t kind = HeaderRef->ColourKind;
  const std::uint8_t depth = HeaderRef->SampleDepth;
  switch (kind) {
    case ckGrey:
    case ckIndexed:
      switch (depth) {
        case 1:
        case 4:
        case 8: return &TChunkIDAT::SpreadPackedPass;
        case 2: return kind == ckGrey ? &TChunkIDAT::SpreadGrey2Pass : &TChunkIDAT::SpreadIndex2Pass;
        case 16: return &TChunkIDAT::SpreadGrey16Pass;
        default: return nullptr;
      }
    case ckRgb:
      return depth == 8    ? &TChunkIDAT::SpreadRgb8Pass
             : depth == 16 ? &TChunkIDAT::SpreadRgb16Pass
                           : nullptr;
    case ckGreyAlpha:
      return depth == 8    ? &TChunkIDAT::SpreadGreyAlpha8Pass
             : depth == 16 ? &TChunkIDAT::SpreadGreyAlpha16Pass
                           : nullptr;
    case ckRgbAlpha:
      return depth == 8    ? &TChunkIDAT::SpreadRgba8Pass
             : depth == 16 ? &TChunkIDAT::SpreadRgba16Pass
                           : nullptr;
    default: return nullptr;
  }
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
  CopyRow<Rgb8>(row, line, nullptr, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::CopyRgb16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t*) {
  CopyRow<Rgb16>(row, line, nullptr, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::CopyGreyAlpha8Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha) {
  CopyRow<GreyAlpha8>(row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::CopyGreyAlpha16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha) {
  CopyRow<GreyAlpha16>(row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::CopyRgba8Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha) {
  CopyRow<Rgba8>(row, line, alpha, WidthPx, OwnerImage->GammaLut);
}
void TChunkIDAT::CopyRgba16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha) {
  CopyRow<Rgba16>(row, line, alpha, WidthPx, OwnerImage->GammaLut);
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
