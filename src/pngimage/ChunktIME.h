#pragma once
// The time chunk: time of last modification, year big-endian, then one byte each.

#include <cstdint>

#include "pngimage/Chunk.h"

class TChunktIME : public TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunktIME(TPNGObject* owner) : TChunk(owner, Class) {}
  const TChunkClass& ChunkClass() const override { return Class; }

  void CopyChunk(const TChunk& source) override;
  bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) override;
  bool WriteChunk(TStream& stream) override;

  std::uint16_t TimeYear = 0;
  std::uint8_t TimeMonth = 0;
  std::uint8_t TimeDay = 0;
  std::uint8_t TimeHour = 0;
  std::uint8_t TimeMinute = 0;
  std::uint8_t TimeSecond = 0;
};
