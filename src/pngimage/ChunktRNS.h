#pragma once
// The transparency chunk: an alpha per palette entry, or the one grey or RGB sample value
// that is transparent.

#include <cstdint>

#include "platform/Gdi.h"
#include "pngimage/Chunk.h"

class TChunktRNS : public TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunktRNS(TPNGObject* owner) : TChunk(owner, Class) {}
  const TChunkClass& ChunkClass() const override { return Class; }

  void CopyChunk(const TChunk& source) override;
  bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) override;
  bool WriteChunk(TStream& stream) override;

  // The transparent colour of a picture with one key colour, as a colour value.
  COLORREF KeyColor() const;
  // Makes the chunk describe the one transparent colour `colour`.
  void SetKeyColor(COLORREF colour);

  bool OneColorKey = false;
  // Palette pictures: alpha of each entry, 255 beyond the body. Grey and RGB: the body's
  // bytes, the key sample(s) as 16-bit big-endian numbers.
  std::uint8_t AlphaTable[256] = {};
};
