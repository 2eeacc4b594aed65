/*
 * Reads, copies and writes PNG chunks as a length, a type, data and a CRC-32 over type and data.
 * Reading takes the length and type from its caller, fetches the rest and checks the CRC; writing
 * emits the whole frame with a CRC computed afresh. BodySize is the true data length, since the
 * buffer holds one byte more. Both directions share the checksum register and the big-endian
 * helpers at the end.
 */
#include "pngimage/Chunk.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"
#include "platform/Stream.h"

const TChunkClass TChunk::Class = {"TChunk", &NewChunkOfClass<TChunk>};
const TChunkClass TChunkIEND::Class = {"TChunkIEND", &NewChunkOfClass<TChunkIEND>};

std::string TChunkClass::ChunkTypeName() const {
  const std::string name = ClassName;
  return name.size() > 6 ? name.substr(6) : std::string();
}

std::string ChunkTypeText(const std::uint8_t type[4]) {
  std::string text;
  for (int i = 0; i < 4 && type[i] != 0; ++i) text.push_back(static_cast<char>(type[i]));
  return text;
}

TChunk::TChunk(TPNGObject* owner, const TChunkClass& cls) : OwnerImage(owner) {
  const std::string type = cls.ChunkTypeName();
  // The base class has an empty type part, so its tag stays four zero bytes until something such
  // as CopyChunk sets it.
  if (type.size() == 4) std::memcpy(TypeTag.data(), type.data(), 4);
}

void TChunk::ResizeBody(std::int32_t n) {
  if (n < 0) n = 0;
  BodySize = n;
  // Only added bytes are zeroed: after shrinking from 10 to 4, the extra byte Body[4] still holds
  // old data.
  Body.resize(static_cast<std::size_t>(n) + 1, 0);
}

TChunkIHDR* TChunk::OwnerHeader() const {
  if (OwnerImage == nullptr) return nullptr;
  return dynamic_cast<TChunkIHDR*>(OwnerImage->OwnedChunks.ChunkAt(0));
}

TChunkIHDR& TChunk::RequireOwnerHeader() const {
  TChunkIHDR* header = OwnerHeader();
  if (header == nullptr) RaiseCodecMessage<EPNGHeaderNotPresent>(kMsgNoHeader);
  return *header;
}

void RaiseChunksNotCompatible() { RaiseCodecMessage<EPngError>(kMsgChunksNotCompatible); }

void TChunk::CopyChunk(const TChunk& source) {
  TypeTag = source.TypeTag;
  ResizeBody(source.BodySize);
  std::memcpy(Body.data(), source.Body.data(), static_cast<std::size_t>(source.BodySize));
}

bool TChunk::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  // The body grows only as fast as data arrives, so a stated length far beyond the stream
  // never reaches the allocator; a short body then fails the CRC below.
  constexpr std::int32_t kStep = 1 << 20;
  // A stated length of 3,000,000 is asked for as 1,048,576, 1,048,576 and 902,848 bytes.
  std::vector<std::uint8_t> data;
  std::int32_t have = 0;
  while (have < length) {
    const std::int32_t want = std::min(length - have, kStep);
    data.resize(static_cast<std::size_t>(have) + static_cast<std::size_t>(want));
    const auto got = stream.Read(data.data() + have, want);
    have += static_cast<std::int32_t>(std::max<std::int64_t>(got, 0));
    if (got < want) break;
  }
  data.resize(static_cast<std::size_t>(have) + 1, 0);  // the byte after the data
  Body = std::move(data);
  BodySize = have;
  std::uint8_t stored[4] = {0, 0, 0, 0};
  const bool whole = stream.Read(stored, 4) == 4;
  const std::uint32_t computed =
      AddToCrc(AddToCrc(0xFFFFFFFFu, tag, 4), Body.data(), BodySize) ^ 0xFFFFFFFFu;
  // Body already holds what arrived when this raises. A negative length reads no data and also
  // ends here, because have stays 0.
  if (!whole || have != length || BigEndian32(stored) != computed)
    RaiseCodecMessage<EPngInvalidCRC>(kMsgInvalidCrc);
  return true;
}

bool TChunk::WriteRaw(TStream& stream) {
  std::uint8_t frame[4];
  PutBigEndian32(frame, static_cast<std::uint32_t>(BodySize));
  stream.WriteBuffer(frame, 4);
  stream.WriteBuffer(TypeTag.data(), 4);
  if (BodySize > 0) stream.WriteBuffer(Body.data(), BodySize);
  const std::uint32_t crc =
      AddToCrc(AddToCrc(0xFFFFFFFFu, TypeTag.data(), 4), Body.data(), BodySize) ^ 0xFFFFFFFFu;
  PutBigEndian32(frame, crc);
  stream.WriteBuffer(frame, 4);
  return true;
}

bool TChunk::WriteChunk(TStream& stream) { return WriteRaw(stream); }

std::uint32_t CrcTable[256];
bool CrcTableReady = false;

void FillCrcTable() {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Entry 128 shows the step: seven shifts bring it to 1, then the eighth shifts that bit out
    // and leaves 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[n] = c;
  }
  CrcTableReady = true;
}

// The register goes in and comes out without inversion, so calls can be chained: first the type,
// then the data, with the caller inverting once at the end.
std::uint32_t AddToCrc(std::uint32_t crc, const void* bytes, std::int64_t n) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // Image data passes here in blocks of up to 64 KiB: zlib's CRC-32 is the same function
  // and several times faster than a byte at a time (it inverts before and after).
  if (n >= 64) return ~static_cast<std::uint32_t>(crc32_z(~crc, p, static_cast<z_size_t>(n)));
  // Short runs, such as the four type bytes, use the table.
  if (!CrcTableReady) FillCrcTable();
  for (std::int64_t i = 0; i < n; ++i) crc = CrcTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  // Copied out because p need not be aligned. Bytes 0, 0, 1, 2 load as 0x02010000 and swap to 258.
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return SwapOrder32(v);
}

void PutBigEndian32(std::uint8_t* p, std::uint32_t v) {
  v = SwapOrder32(v);
  std::memcpy(p, &v, 4);
}
