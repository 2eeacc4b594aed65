#pragma once
// The gamma chunk: the image gamma times 100000, big-endian. Reading it rebuilds the image's
// GammaLut and UngammaLut.

#include <cstdint>

#include "pngimage/Chunk.h"

class TChunkgAMA : public TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunkgAMA(TPNGObject* owner);
  const TChunkClass& ChunkClass() const override { return Class; }

  void CopyChunk(const TChunk& source) override;
  bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) override;

  // A body of another length than 4 becomes the value 1.
  std::uint32_t GammaValue();
  void SetGammaValue(std::uint32_t value);
};

// base^exponent in extended precision; 1 for exponent 0, 0 for base 0; base >= 0.
long double RaiseTo(long double base, long double exponent);
