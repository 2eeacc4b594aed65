#pragma once
// The palette chunk. Its colours live in the header chunk's colour table, taken through the
// image's gamma table when the chunk is read.

#include <cstdint>

#include "pngimage/Chunk.h"

class TChunkPLTE : public TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunkPLTE(TPNGObject* owner) : TChunk(owner, Class) {}
  const TChunkClass& ChunkClass() const override { return Class; }

  void CopyChunk(const TChunk& source) override;
  bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) override;
  bool WriteChunk(TStream& stream) override;

  // Colour-table entry `index` as blue + green * 256 + red * 65536; an index at or above
  // EntryCount raises EPngError "There is no such palette entry.".
  std::uint32_t PaletteEntry(std::uint8_t index) const;

  std::int32_t EntryCount = 0;
};
