#pragma once
// The text chunks: tEXt (a keyword and a text) and zTXt (a keyword and a zlib-compressed
// text). Both readers are lenient: a body they cannot take leaves the fields empty.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pngimage/Chunk.h"

class TChunktEXt : public TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunktEXt(TPNGObject* owner) : TChunk(owner, Class) {}
  const TChunkClass& ChunkClass() const override { return Class; }

  void CopyChunk(const TChunk& source) override;
  bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) override;
  bool WriteChunk(TStream& stream) override;

  std::string TextKey;
  std::string TextValue;

 protected:
  TChunktEXt(TPNGObject* owner, const TChunkClass& cls) : TChunk(owner, cls) {}
  // Length of the keyword: the bytes before the body's first zero byte, or the whole body
  // when it holds none.
  std::int32_t KeyLength() const;
  // Body := the keyword, `zeros` zero bytes, then `rest`.
  void FillBody(std::int32_t zeros, const void* rest, std::size_t restSize);
};

// The most text that the compressed text chunks of one image inflate to, all together: a
// file of a few megabytes could otherwise claim a gigabyte and more of text, spread over
// chunks that each stay within the bound of one block.
inline constexpr std::size_t kMaxInflatedText = std::size_t{64} << 20;

// A text that would take its image past kMaxInflatedText reads as empty, like one whose
// own chunk inflates past the bound; once the bound is spent nothing more is inflated.
class TChunkzTXt final : public TChunktEXt {
 public:
  static const TChunkClass Class;
  explicit TChunkzTXt(TPNGObject* owner) : TChunktEXt(owner, Class) {}
  const TChunkClass& ChunkClass() const override { return Class; }

  bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) override;
  // A text that cannot be deflated is not written: the result is then false.
  bool WriteChunk(TStream& stream) override;
};
