/*
 * Moves palette colours between the chunk's red, green, blue triplets and the blue-first colour
 * table of the header chunk, passing each sample through one of the image's lookup tables on the
 * way. Only the entry count is kept here, so a header chunk must exist before reading or writing.
 */
#include "pngimage/ChunkPLTE.h"

#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

const TChunkClass TChunkPLTE::Class = {"TChunkPLTE", &NewChunkOfClass<TChunkPLTE>};

bool TChunkPLTE::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  TChunk::ReadBody(stream, tag, length);
  // Length 768 gives the full 256 entries; 10 is no whole number of triplets, and 771 would run
  // past the table.
  if (length % 3 != 0 || length / 3 > 256)
    RaiseCodecMessage<EPNGInvalidPalette>(kMsgInvalidPalette);
  TChunkIHDR& header = RequireOwnerHeader();
  EntryCount = length / 3;
  const std::uint8_t* lut = OwnerImage->GammaLut;
  for (std::int32_t i = 0; i < EntryCount; ++i) {
    const std::uint8_t* rgb = Body.data() + 3 * i;
    header.DibInfo.bmiColors[i] = RGBQUAD{lut[rgb[2]], lut[rgb[1]], lut[rgb[0]], 0};
  }
  return true;
}

bool TChunkPLTE::WriteChunk(TStream& stream) {
  const TChunkIHDR& header = RequireOwnerHeader();
  ResizeBody(EntryCount * 3);
  const std::uint8_t* lut = OwnerImage->UngammaLut;
  for (std::int32_t i = 0; i < EntryCount; ++i) {
    const RGBQUAD& c = header.DibInfo.bmiColors[i];
    Body[3 * i] = lut[c.rgbRed];
    Body[3 * i + 1] = lut[c.rgbGreen];
    Body[3 * i + 2] = lut[c.rgbBlue];
  }
  return TChunk::WriteChunk(stream);
}

void TChunkPLTE::CopyChunk(const TChunk& source) {
  const TChunkPLTE* other = &CompatibleSource<TChunkPLTE>(source);
  // The colours themselves travel with the header chunk's CopyChunk.
  EntryCount = other->EntryCount;
}

std::uint32_t TChunkPLTE::PaletteEntry(std::uint8_t index) const {
  if (index >= EntryCount) RaiseCodecMessage<EPngError>(kMsgNoSuchPaletteEntry);
  const RGBQUAD& c = RequireOwnerHeader().DibInfo.bmiColors[index];
  // Red 1, green 2, blue 3 gives 65536 + 512 + 3 = 66051.
  return c.rgbBlue | (c.rgbGreen << 8) | (static_cast<std::uint32_t>(c.rgbRed) << 16);
}
