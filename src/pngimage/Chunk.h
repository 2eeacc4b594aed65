#pragma once
// The chunk frame of a PNG stream: the base chunk class, the CRC-32 that guards every chunk
// and the byte-order helpers for the file's big-endian fields.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;
class TPNGObject;
class TChunk;
class TChunkIHDR;

static_assert(std::endian::native == std::endian::little, "the codec swaps big-endian fields");

using TChunkType = std::array<std::uint8_t, 4>;

// A chunk class as the registry and the stream reader see it: its name and its virtual
// constructor. Every class is named "TChunk" followed by its chunk type.
struct TChunkClass {
  const char* ClassName;
  std::unique_ptr<TChunk> (*CreateChunk)(TPNGObject* owner);

  // The class name after its first six characters ("IHDR" for TChunkIHDR, empty for TChunk).
  std::string ChunkTypeName() const;
};

template <class T>
std::unique_ptr<TChunk> NewChunkOfClass(TPNGObject* owner) {
  return std::make_unique<T>(owner);
}

// The text of a type: its bytes up to the first zero byte.
std::string ChunkTypeText(const std::uint8_t type[4]);

class TChunk {
 public:
  static const TChunkClass Class;

  explicit TChunk(TPNGObject* owner) : TChunk(owner, Class) {}
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;
  virtual ~TChunk() = default;

  virtual const TChunkClass& ChunkClass() const { return Class; }

  // Makes this chunk a copy of `source`: type tag and data.
  virtual void CopyChunk(const TChunk& source);
  // Reads the data and the CRC that follow the type; raises EPngInvalidCRC on a mismatch.
  // The stream may end early: the body then holds what arrived and the CRC check fails.
  virtual bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length);
  // Writes the chunk, frame included.
  virtual bool WriteChunk(TStream& stream);

  // Length, type, data and a freshly computed CRC.
  bool WriteRaw(TStream& stream);
  // BodySize := n, keeping the first bytes; the buffer always has one byte beyond the data.
  void ResizeBody(std::int32_t n);
  // The owner's first chunk as a header chunk; none when it is not one.
  TChunkIHDR* OwnerHeader() const;
  // The same, raising EPNGHeaderNotPresent when there is none.
  TChunkIHDR& RequireOwnerHeader() const;

  std::vector<std::uint8_t> Body = std::vector<std::uint8_t>(1, 0);
  std::int32_t BodySize = 0;
  TPNGObject* OwnerImage;
  TChunkType TypeTag{};

 protected:
  // TypeTag from the class name when its type part is exactly four characters.
  TChunk(TPNGObject* owner, const TChunkClass& cls);
};

// IEND: nothing of its own.
class TChunkIEND final : public TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunkIEND(TPNGObject* owner) : TChunk(owner, Class) {}
  const TChunkClass& ChunkClass() const override { return Class; }
};

// EPngError "The chunks must be compatible to be assigned."
[[noreturn]] void RaiseChunksNotCompatible();

// The source of a copy as the class T that the copy needs, raising when it is not one.
template <class T>
const T& CompatibleSource(const TChunk& source) {
  const auto* typed = dynamic_cast<const T*>(&source);
  if (typed == nullptr) RaiseChunksNotCompatible();
  return *typed;
}

// The CRC-32 of the PNG standard, built once per process on first use.
extern std::uint32_t CrcTable[256];
extern bool CrcTableReady;
void FillCrcTable();
// Adds n bytes to the register without the initial and final inversion; n <= 0 adds nothing.
std::uint32_t AddToCrc(std::uint32_t crc, const void* bytes, std::int64_t n);

constexpr std::uint32_t SwapOrder32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr std::uint32_t SwapOrder16(std::uint32_t v) {
  return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
}
// A big-endian 32-bit field at p.
std::uint32_t BigEndian32(const std::uint8_t* p);
void PutBigEndian32(std::uint8_t* p, std::uint32_t v);

inline constexpr std::uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
