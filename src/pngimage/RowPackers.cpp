// The writer's row routines: they read pixels in the picture's layout (bitmap line plus alpha
// row) and write PNG samples. A packer writes a whole image row, a gatherer the columns of
// one Adam7 pass, densely. Colour samples go through UngammaLut; grey, index and alpha
// samples never do. A 16-bit sample is the 8-bit value followed by 0.

#include <cstring>

#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngImage.h"

namespace {

using TPut = void (*)(const std::uint8_t* u, const std::uint8_t* line, const std::uint8_t* alpha,
                      std::int32_t x, std::uint8_t* out);

// The sample is the high byte, which is the one the row copiers keep, so a grey value written here
// reads back unchanged.
void PutGrey16(const std::uint8_t*, const std::uint8_t* line, const std::uint8_t*, std::int32_t x,
               std::uint8_t* o) {
  o[0] = line[x];
  o[1] = 0;
}

// Bitmap pixels lie blue, green, red and PNG wants red first, so the bytes are taken in reverse.
// Line bytes 10, 20, 30 at column 0 become u[30], u[20], u[10].
void PutRgb8(const std::uint8_t* u, const std::uint8_t* line, const std::uint8_t*, std::int32_t x,
             std::uint8_t* o) {
  const std::uint8_t* p = line + 3 * x;
  o[0] = u[p[2]];
  o[1] = u[p[1]];
  o[2] = u[p[0]];
}

// The same reversal as in PutRgb8, with each table result as the high byte of a big-endian sample:
// 200 becomes the bytes 200, 0, which is 51200.
void PutRgb16(const std::uint8_t* u, const std::uint8_t* line, const std::uint8_t*, std::int32_t x,
              std::uint8_t* o) {
  const std::uint8_t* p = line + 3 * x;
  o[0] = u[p[2]];
  o[1] = 0;
  o[2] = u[p[1]];
  o[3] = 0;
  o[4] = u[p[0]];
  o[5] = 0;
}

// Colour and alpha come from two separate planes, both indexed by the image column x, so alpha
// must point to a row of the same picture line.
void PutGreyAlpha8(const std::uint8_t*, const std::uint8_t* line, const std::uint8_t* alpha,
                   std::int32_t x, std::uint8_t* o) {
  o[0] = line[x];
  o[1] = alpha[x];
}

void PutGreyAlpha16(const std::uint8_t*, const std::uint8_t* line, const std::uint8_t* alpha,
                    std::int32_t x, std::uint8_t* o) {
  o[0] = line[x];
  o[1] = 0;
  o[2] = alpha[x];
  o[3] = 0;
}

// PutRgb8 fills the first three bytes and does not read alpha; the fourth is added here, untouched
// by the table.
void PutRgba8(const std::uint8_t* u, const std::uint8_t* line, const std::uint8_t* alpha,
              std::int32_t x, std::uint8_t* o) {
  PutRgb8(u, line, alpha, x, o);
  o[3] = alpha[x];
}

// PutRgb16 fills bytes 0 to 5, so alpha starts at byte 6.
void PutRgba16(const std::uint8_t* u, const std::uint8_t* line, const std::uint8_t* alpha,
               std::int32_t x, std::uint8_t* o) {
  PutRgb16(u, line, alpha, x, o);
  o[6] = alpha[x];
  o[7] = 0;
}

// Columns start, start + step, ... below width, written one after the other.
template <int kOutBytes, TPut Put>
void Columns(const std::uint8_t* u, const std::uint8_t* line, const std::uint8_t* alpha,
             std::uint8_t* out, std::int32_t start, std::int32_t step, std::int32_t width) {
  // x walks the image columns while out moves on by one pixel each time, so the output has no
  // gaps. Start 4, step 8 and width 13 take columns 4 and 12 and write 2 * kOutBytes bytes; with
  // width 4 nothing is written.
  for (std::int32_t x = start; x < width; x += step, out += kOutBytes) Put(u, line, alpha, x, out);
}

}  // namespace

// Picks the routine from colour kind and depth, and HeaderRef must be set. A pair without a
// routine, 2-bit depth included, gives null, so the result has to be tested before it is called.
TChunkIDAT::TRowPacker TChunkIDAT::ChooseRowPacker() const {
  const TChunkIHDR& h = *HeaderRef;
  const std::uint8_t d = h.SampleDepth;
  switch (h.ColourKind) {
    case ckGrey:
    case ckIndexed:
      // Grey levels and palette indexes are both copied as raw bits, so one routine serves both
      // kinds at these depths.
      if (d == 1 || d == 4 || d == 8) return &TChunkIDAT::PackIndexedRow;
      return d == 16 ? &TChunkIDAT::PackGrey16Row : nullptr;
    case ckRgb:
      return d == 8 ? &TChunkIDAT::PackRgb8Row : d == 16 ? &TChunkIDAT::PackRgb16Row : nullptr;
    case ckGreyAlpha:
      return d == 8    ? &TChunkIDAT::PackGreyAlpha8Row
             : d == 16 ? &TChunkIDAT::PackGreyAlpha16Row
                       : nullptr;
    case ckRgbAlpha:
      return d == 8 ? &TChunkIDAT::PackRgba8Row : d == 16 ? &TChunkIDAT::PackRgba16Row : nullptr;
    default: return nullptr;
  }
}

// Covers the same pairs of kind and depth as ChooseRowPacker, so a picture has either both
// routines or neither. A pair added to one must be added to the other.
TChunkIDAT::TPassGatherer TChunkIDAT::ChoosePassGatherer() const {
  const TChunkIHDR& h = *HeaderRef;
  const std::uint8_t d = h.SampleDepth;
  switch (h.ColourKind) {
    case ckGrey:
    case ckIndexed:
      if (d == 1 || d == 4 || d == 8) return &TChunkIDAT::GatherIndexedPass;
      return d == 16 ? &TChunkIDAT::GatherGrey16Pass : nullptr;
    case ckRgb:
      return d == 8 ? &TChunkIDAT::GatherRgb8Pass : d == 16 ? &TChunkIDAT::GatherRgb16Pass : nullptr;
    case ckGreyAlpha:
      return d == 8    ? &TChunkIDAT::GatherGreyAlpha8Pass
             : d == 16 ? &TChunkIDAT::GatherGreyAlpha16Pass
                       : nullptr;
    case ckRgbAlpha:
      return d == 8 ? &TChunkIDAT::GatherRgba8Pass : d == 16 ? &TChunkIDAT::GatherRgba16Pass : nullptr;
    default: return nullptr;
  }
}

void TChunkIDAT::PackIndexedRow(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t*) {
  // Bitmap lines pack 1-, 4- and 8-bit pixels as PNG rows do.
  std::memcpy(out, line, static_cast<std::size_t>(RowLength));
}

void TChunkIDAT::PackGrey16Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha) {
  // Start 0 and step 1 visit every column. The table may be null because PutGrey16 never reads it.
  Columns<2, PutGrey16>(nullptr, line, alpha, out, 0, 1, WidthPx);
}
void TChunkIDAT::PackRgb8Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha) {
  // The alpha argument is only passed through: PutRgb8 ignores it, so RGB pictures need no alpha
  // row.
  Columns<3, PutRgb8>(OwnerImage->UngammaLut, line, alpha, out, 0, 1, WidthPx);
}
void TChunkIDAT::PackRgb16Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha) {
  Columns<6, PutRgb16>(OwnerImage->UngammaLut, line, alpha, out, 0, 1, WidthPx);
}
void TChunkIDAT::PackGreyAlpha8Row(const std::uint8_t* line, std::uint8_t* out,
                                   const std::uint8_t* alpha) {
  // Both planes are read at each column, so unlike the RGB and plain grey packers this one needs a
  // real alpha row.
  Columns<2, PutGreyAlpha8>(nullptr, line, alpha, out, 0, 1, WidthPx);
}
void TChunkIDAT::PackGreyAlpha16Row(const std::uint8_t* line, std::uint8_t* out,
                                    const std::uint8_t* alpha) {
  Columns<4, PutGreyAlpha16>(nullptr, line, alpha, out, 0, 1, WidthPx);
}
void TChunkIDAT::PackRgba8Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha) {
  Columns<4, PutRgba8>(OwnerImage->UngammaLut, line, alpha, out, 0, 1, WidthPx);
}
void TChunkIDAT::PackRgba16Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha) {
  // Eight bytes a pixel: out must hold 8 * WidthPx bytes, 800 for a width of 100.
  Columns<8, PutRgba16>(OwnerImage->UngammaLut, line, alpha, out, 0, 1, WidthPx);
}

// Moves samples narrower than or equal to a byte from their image columns to consecutive places in
// the pass row. HeaderRef supplies the depth, and RowLength must be the length of this pass row,
// not of the full image row.
void TChunkIDAT::GatherIndexedPass(int pass, const std::uint8_t* line, std::uint8_t* out,
                                   const std::uint8_t*) {
  const int d = HeaderRef->SampleDepth;
  // Samples are ORed in below, so bits left from an earlier row would mix with them; clearing also
  // makes the unused bits of the last byte 0.
  std::memset(out, 0, static_cast<std::size_t>(RowLength));
  std::int32_t j = 0;  // the sample's place in the pass row
  for (std::int32_t x = Adam7ColStart[pass]; x < WidthPx; x += Adam7ColStep[pass], ++j) {
    // Takes the sample out of its byte, the leftmost pixel being in the highest bits. At depth 4,
    // column 5 starts at bit 20: byte 2, offset 4, so the low half.
    const int sample = (line[x * d / 8] >> (FirstShift[d] - x * d % 8)) & SampleMask[d];
    // Puts it at place j by the same arithmetic. With start 1 and step 2, column 5 has j = 2 and
    // starts at bit 8, the high half of byte 1.
    out[j * d / 8] = static_cast<std::uint8_t>(out[j * d / 8] | sample << (FirstShift[d] - j * d % 8));
  }
}

void TChunkIDAT::GatherGrey16Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                                  const std::uint8_t* alpha) {
  // The pass changes only the start and step; the pixel routine is the one PackGrey16Row uses, so
  // both ways of writing give identical samples.
  Columns<2, PutGrey16>(nullptr, line, alpha, out, Adam7ColStart[pass], Adam7ColStep[pass], WidthPx);
}
void TChunkIDAT::GatherRgb8Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                                const std::uint8_t* alpha) {
  Columns<3, PutRgb8>(OwnerImage->UngammaLut, line, alpha, out, Adam7ColStart[pass],
                      Adam7ColStep[pass], WidthPx);
}
void TChunkIDAT::GatherRgb16Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                                 const std::uint8_t* alpha) {
  Columns<6, PutRgb16>(OwnerImage->UngammaLut, line, alpha, out, Adam7ColStart[pass],
                       Adam7ColStep[pass], WidthPx);
}
void TChunkIDAT::GatherGreyAlpha8Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                                      const std::uint8_t* alpha) {
  // Alpha is picked by image column, not by place in the pass: with start 0, step 8 and width 10,
  // alpha[0] and alpha[8] land in out[1] and out[3].
  Columns<2, PutGreyAlpha8>(nullptr, line, alpha, out, Adam7ColStart[pass], Adam7ColStep[pass],
                            WidthPx);
}
void TChunkIDAT::GatherGreyAlpha16Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                                       const std::uint8_t* alpha) {
  Columns<4, PutGreyAlpha16>(nullptr, line, alpha, out, Adam7ColStart[pass], Adam7ColStep[pass],
                             WidthPx);
}
void TChunkIDAT::GatherRgba8Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                                 const std::uint8_t* alpha) {
  Columns<4, PutRgba8>(OwnerImage->UngammaLut, line, alpha, out, Adam7ColStart[pass],
                       Adam7ColStep[pass], WidthPx);
}
void TChunkIDAT::GatherRgba16Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                                  const std::uint8_t* alpha) {
  // With start 4, step 8 and width 13 the pass has two pixels, so 16 bytes are written.
  Columns<8, PutRgba16>(OwnerImage->UngammaLut, line, alpha, out, Adam7ColStart[pass],
                        Adam7ColStep[pass], WidthPx);
}
