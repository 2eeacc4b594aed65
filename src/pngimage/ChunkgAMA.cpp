/*
 * Keeps the gamma value only in the four bytes of Body and, on reading, turns it into the owner
 * image's two lookup tables. Reading and copying both go through SetGammaValue or GammaValue,
 * which bring Body to four bytes first.
 */
#include "pngimage/ChunkgAMA.h"

#include <cmath>

#include "pngimage/PngImage.h"

const TChunkClass TChunkgAMA::Class = {"TChunkgAMA", &NewChunkOfClass<TChunkgAMA>};

TChunkgAMA::TChunkgAMA(TPNGObject* owner) : TChunk(owner, Class) { SetGammaValue(1); }

std::uint32_t TChunkgAMA::GammaValue() {
  if (BodySize == 4) return BigEndian32(Body.data());
  SetGammaValue(1);
  return 1;
}

void TChunkgAMA::SetGammaValue(std::uint32_t value) {
  if (BodySize != 4) ResizeBody(4);
  PutBigEndian32(Body.data(), value);
}

long double RaiseTo(long double base, long double exponent) {
  // Tested before the base, so 0 to the power 0 gives 1.
  if (exponent == 0) return 1;
  if (base == 0) return 0;
  return std::exp(exponent * std::log(base));
}

bool TChunkgAMA::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  TChunk::ReadBody(stream, tag, length);
  const std::uint32_t v = GammaValue();
  // Zero would divide by zero below; the tables then stay as they were.
  if (v == 0 || OwnerImage == nullptr) return true;
  // Value 100000 gives 1/2.2, about 0.4545, which maps sample 128 to 186.
  const long double exponent = 1.0L / ((static_cast<long double>(v) / 100000.0L) * 2.2L);
  for (int i = 0; i < 256; ++i) {
    // nearbyint rounds halves to even under the default rounding mode.
    const long double g = std::nearbyint(RaiseTo(i / 255.0L, exponent) * 255.0L);
    const auto value = static_cast<std::uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
    OwnerImage->GammaLut[i] = value;
    // When several samples share a value the highest wins: at 100000, both 254 and 255 map to 255,
    // whose inverse becomes 255. Values no sample reaches keep their earlier entry.
    OwnerImage->UngammaLut[value] = static_cast<std::uint8_t>(i);
  }
  return true;
}

void TChunkgAMA::CopyChunk(const TChunk& source) {
  const TChunkgAMA* other = &CompatibleSource<TChunkgAMA>(source);
  // GammaValue may repair the source's body; the copy reads it as it would answer.
  const std::uint32_t value =
      other->BodySize == 4 ? BigEndian32(other->Body.data()) : std::uint32_t{1};
  SetGammaValue(value);
}
