#pragma once
// The image-data chunk. Reading decodes the first run of IDAT chunks as one zlib stream
// straight into the header chunk's picture: inflate, undo the row filters, and hand each row
// to a row copier (RowCopiers.cpp) that writes it into the bitmap and the alpha plane.
//
// Writing (IdatWrite.cpp) packs, filters and deflates the picture afresh on every save and
// cuts the one zlib stream into IDAT chunks of the owner's IdatLimit bytes.

#include <cstdint>

#include "pngimage/Chunk.h"

struct IdatPipe;
class TChunkIHDR;

enum TRowFilter : std::uint8_t { rfNone = 0, rfSub = 1, rfUp = 2, rfAverage = 3, rfPaeth = 4 };

// The Adam7 pattern, by pass 0 to 6.
inline constexpr std::int32_t Adam7RowStart[7] = {0, 0, 4, 0, 2, 0, 1};
inline constexpr std::int32_t Adam7ColStart[7] = {0, 4, 0, 2, 0, 1, 0};
inline constexpr std::int32_t Adam7RowStep[7] = {8, 8, 8, 4, 4, 2, 2};
inline constexpr std::int32_t Adam7ColStep[7] = {8, 8, 4, 4, 2, 2, 1};
// Packed samples, by bit depth 1 to 8 (index 0 unused).
inline constexpr std::int32_t SampleMask[9] = {0, 1, 3, 0, 15, 0, 0, 0, 255};
inline constexpr std::int32_t FirstShift[9] = {0, 7, 0, 0, 4, 0, 0, 0, 0};

std::uint8_t PaethPick(std::uint8_t left, std::uint8_t above, std::uint8_t upperLeft);
// Bytes of one packed row without its filter byte; 0 for an unknown colour type.
std::int32_t PackedRowBytes(std::int32_t width, std::uint8_t colourKind, std::uint8_t depth);

// One IDAT chunk frame of `count` data bytes at the stream's position.
void EmitIdatChunk(TStream& stream, const std::uint8_t* bytes, std::uint32_t count);

class TChunkIDAT : public TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunkIDAT(TPNGObject* owner) : TChunk(owner, Class) {}
  const TChunkClass& ChunkClass() const override { return Class; }

  // Decodes the picture from this chunk and the IDAT chunks right after it; the stream is
  // left just after the CRC of the last one read.
  bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) override;

  // The next `count` bytes of inflated image data, reading on across IDAT chunks; fewer
  // when the data ends first.
  std::int32_t ReadImageBytes(IdatPipe& pipe, std::uint8_t* buffer, std::uint32_t& crc,
                              std::int32_t count);
  void UnfilterRow();
  void BuildGreyPalette();
  void DecodeSequential(IdatPipe& pipe, std::uint32_t& crc);
  // The rows of DecodeSequential, inflated a row at a time or many rows a step.
  void DecodeRows(IdatPipe& pipe, std::uint32_t& crc, bool inBlocks);
  void DecodeAdam7(IdatPipe& pipe, std::uint32_t& crc);

  // Sequential copiers: (row after its filter byte, bitmap line, alpha row).
  using TRowCopier = void (TChunkIDAT::*)(const std::uint8_t*, std::uint8_t*, std::uint8_t*);
  // Pass copiers: (pass, row, line and alpha row of the full-width image row).
  using TPassCopier = void (TChunkIDAT::*)(int, const std::uint8_t*, std::uint8_t*,
                                           std::uint8_t*);
  // The copiers for the header's colour type and depth; none when there are none.
  TRowCopier ChooseRowCopier() const;
  TPassCopier ChoosePassCopier() const;

  void CopyPackedRow(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyIndex2Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyGrey2Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyGrey16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyRgb8Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyRgb16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyGreyAlpha8Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyGreyAlpha16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyRgba8Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void CopyRgba16Row(const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);

  void SpreadPackedPass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void SpreadIndex2Pass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void SpreadGrey2Pass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void SpreadGrey16Pass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void SpreadRgb8Pass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void SpreadRgb16Pass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void SpreadGreyAlpha8Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                            std::uint8_t* alpha);
  void SpreadGreyAlpha16Pass(int pass, const std::uint8_t* row, std::uint8_t* line,
                             std::uint8_t* alpha);
  void SpreadRgba8Pass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);
  void SpreadRgba16Pass(int pass, const std::uint8_t* row, std::uint8_t* line, std::uint8_t* alpha);

  // Writes the whole picture as a run of IDAT chunks: every one but the last of IdatLimit
  // data bytes. A picture of no rows or columns writes the empty zlib stream. A deflater that
  // cannot start or fails raises EPNGZLIBError (EPNGOutMemory when memory runs out), a
  // colour type and depth without a row layout EPNGHeaderNotPresent.
  bool WriteChunk(TStream& stream) override;
  void EncodeSequential(TStream& stream, IdatPipe& pipe);
  void EncodeAdam7(TStream& stream, IdatPipe& pipe);
  // Fills the filter outputs of FilterRows[5] and answers the filter type to write.
  std::uint8_t PickFilter();
  void DeflateInto(IdatPipe& pipe, const std::uint8_t* bytes, std::int32_t count);
  void FinishDeflate(IdatPipe& pipe);

  // Row packers: (bitmap line, packed row out, alpha row).
  using TRowPacker = void (TChunkIDAT::*)(const std::uint8_t*, std::uint8_t*, const std::uint8_t*);
  // Pass gatherers: (pass, line and alpha row of the full-width image row, pass row out).
  using TPassGatherer = void (TChunkIDAT::*)(int, const std::uint8_t*, std::uint8_t*,
                                             const std::uint8_t*);
  // None for a colour type and depth that has no row layout.
  TRowPacker ChooseRowPacker() const;
  TPassGatherer ChoosePassGatherer() const;

  void PackIndexedRow(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha);
  void PackGrey16Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha);
  void PackRgb8Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha);
  void PackRgb16Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha);
  void PackGreyAlpha8Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha);
  void PackGreyAlpha16Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha);
  void PackRgba8Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha);
  void PackRgba16Row(const std::uint8_t* line, std::uint8_t* out, const std::uint8_t* alpha);

  void GatherIndexedPass(int pass, const std::uint8_t* line, std::uint8_t* out,
                         const std::uint8_t* alpha);
  void GatherGrey16Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                        const std::uint8_t* alpha);
  void GatherRgb8Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                      const std::uint8_t* alpha);
  void GatherRgb16Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                       const std::uint8_t* alpha);
  void GatherGreyAlpha8Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                            const std::uint8_t* alpha);
  void GatherGreyAlpha16Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                             const std::uint8_t* alpha);
  void GatherRgba8Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                       const std::uint8_t* alpha);
  void GatherRgba16Pass(int pass, const std::uint8_t* line, std::uint8_t* out,
                        const std::uint8_t* alpha);

  TChunkIHDR* HeaderRef = nullptr;
  std::int32_t WidthPx = 0;
  std::int32_t HeightPx = 0;
  std::int32_t RowLength = 0;
  std::int32_t PixelBytes = 0;
  std::uint8_t* FilterRows[6] = {};
  std::uint8_t* RowPair[2] = {};
  std::uint8_t CurrentRow = 0;
  // Where the data of the IDAT chunk being read ends (its CRC begins), counted in the
  // stream's positions; 64 bits, so no stated length can wrap it.
  std::int64_t ChunkEnd = 0;

 private:
  // Reads through the pipe's stream, keeping the position without asking the stream.
  std::int64_t ReadCounted(IdatPipe& pipe, void* buffer, std::int64_t count);
  // Reads and checks the CRC of the chunk whose data just ended.
  void CheckChunkCrc(IdatPipe& pipe, std::uint32_t crc);
  std::int64_t position_ = 0;
};
