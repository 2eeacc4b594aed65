/*
 * Unpacks a seven-byte body into the time fields and packs them back before writing, so the fields
 * decide what is written.
 */
#include "pngimage/ChunktIME.h"


const TChunkClass TChunktIME::Class = {"TChunktIME", &NewChunkOfClass<TChunktIME>};

bool TChunktIME::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  TChunk::ReadBody(stream, tag, length);
  // Any other length leaves the fields unchanged.
  if (length == 7) {
    const std::uint8_t* b = Body.data();
    // Bytes 7 and 232 give 7 * 256 + 232 = 2024.
    TimeYear = static_cast<std::uint16_t>(b[0] * 256 + b[1]);
    TimeMonth = b[2];
    TimeDay = b[3];
    TimeHour = b[4];
    TimeMinute = b[5];
    TimeSecond = b[6];
  }
  return true;
}

bool TChunktIME::WriteChunk(TStream& stream) {
  ResizeBody(7);
  std::uint8_t* b = Body.data();
  b[0] = static_cast<std::uint8_t>(TimeYear >> 8);
  b[1] = static_cast<std::uint8_t>(TimeYear & 0xFF);
  b[2] = TimeMonth;
  b[3] = TimeDay;
  b[4] = TimeHour;
  b[5] = TimeMinute;
  b[6] = TimeSecond;
  return TChunk::WriteChunk(stream);
}

void TChunktIME::CopyChunk(const TChunk& source) {
  const TChunktIME* other = &CompatibleSource<TChunktIME>(source);
  // The base copy alone would not do: WriteChunk refills Body from the fields, which would still
  // be zero in a new chunk.
  TChunk::CopyChunk(source);
  TimeYear = other->TimeYear;
  TimeMonth = other->TimeMonth;
  TimeDay = other->TimeDay;
  TimeHour = other->TimeHour;
  TimeMinute = other->TimeMinute;
  TimeSecond = other->TimeSecond;
}
