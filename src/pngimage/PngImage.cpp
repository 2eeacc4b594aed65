/*
 * Holds a PNG as an ordered list of chunk objects and moves it between that list and a stream.
 * Decoding empties the list, checks the signature, then appends one object per accepted frame and
 * lets it read its own body; encoding walks the list in the same order. Size and row layout come
 * from the chunk at index 0, so decoding insists that IHDR is first. A failed decode raises and
 * leaves the chunks read so far in the list, where the next decode or the destructor frees them.
 */
#include "pngimage/PngImage.h"

#include <cstring>

#include "pngimage/Chunk.h"
#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkRegistry.h"
#include "pngimage/PngErrors.h"
#include "platform/Stream.h"

namespace {

// The unit's start-up and shut-down. It lives in this file so that whoever links the image
// class links the registration with it.
struct PngUnit {
  PngUnit() { RegisterPngFormat(); }
  ~PngUnit() { UnregisterPngFormat(); }
} pngUnit;

}  // namespace

TPNGObject::TPNGObject() : OwnedChunks(this) {}

TPNGObject::~TPNGObject() {
  // The list never deletes its items, so the chunks have to be freed here while it still exists.
  EmptyChunkList();
  if (CachedPalette != 0) DeleteObject(CachedPalette);
}

std::unique_ptr<TPNGObject> TPNGObject::CreateEmpty() { return std::make_unique<TPNGObject>(); }

std::unique_ptr<TGraphic> TPNGObject::CreateGraphic() { return CreateEmpty(); }

TChunk* TPNGObject::AppendChunk(std::unique_ptr<TChunk> chunk) {
  TChunk* raw = chunk.release();
  OwnedChunks.AppendItem(raw);
  return raw;
}

void TPNGObject::EmptyChunkList() {
  ResetGamma();
  for (std::uint32_t i = 0; i < OwnedChunks.ItemCount(); ++i) delete OwnedChunks.ChunkAt(i);
  // Drops the pointers just deleted, so nothing can reach them through the list.
  OwnedChunks.ChangeCount(0);
  InflatedText = 0;
}

void TPNGObject::ResetGamma() {
  for (int i = 0; i < 256; ++i) {
    // The row copiers compare GammaLut with exactly this identity table to choose their faster
    // paths.
    GammaLut[i] = static_cast<std::uint8_t>(i);
    UngammaLut[i] = static_cast<std::uint8_t>(i);
  }
}

bool TPNGObject::HasHeader() const {
  // On an empty list ChunkAt answers null, and the cast of null is null, so the result is false.
  return dynamic_cast<TChunkIHDR*>(OwnedChunks.ChunkAt(0)) != nullptr;
}

TChunkIHDR& TPNGObject::HeaderChunk() const {
  auto* header = dynamic_cast<TChunkIHDR*>(OwnedChunks.ChunkAt(0));
  if (header == nullptr) RaiseCodecMessage<EPNGHeaderNotPresent>(kMsgNoHeader);
  return *header;
}

int TPNGObject::PictureWidth() const {
  return HasHeader() ? static_cast<int>(HeaderChunk().PixelsWide) : 0;
}

int TPNGObject::PictureHeight() const {
  return HasHeader() ? static_cast<int>(HeaderChunk().PixelsHigh) : 0;
}

bool TPNGObject::IsBlank() const { return OwnedChunks.ItemCount() == 0; }

void TPNGObject::ChangeWidth(int width) {
  (void)width;
  RaiseCodecMessage<EPngError>(kMsgCannotResize);
}

void TPNGObject::ChangeHeight(int height) {
  (void)height;
  RaiseCodecMessage<EPngError>(kMsgCannotResize);
}

void TPNGObject::RowLayout(std::int32_t& RowLength, std::int32_t& PixelBytes) const {
  RowLength = 0;
  PixelBytes = 0;
  if (!HasHeader()) return;
  const TChunkIHDR& h = HeaderChunk();
  RowLength = PackedRowBytes(static_cast<std::int32_t>(h.PixelsWide), h.ColourKind, h.SampleDepth);
  // The look-back is one whole pixel, but at least one byte for the packed depths: 8-bit RGBA
  // gives 4, 16-bit RGB gives 6, 1-bit grey gives 1.
  switch (h.ColourKind) {
    case ckGrey: PixelBytes = h.SampleDepth == 16 ? 2 : 1; break;
    case ckRgb: PixelBytes = (h.SampleDepth * 3) >> 3; break;
    case ckIndexed: PixelBytes = 1; break;
    case ckGreyAlpha: PixelBytes = (h.SampleDepth * 2) >> 3; break;
    case ckRgbAlpha: PixelBytes = (h.SampleDepth * 4) >> 3; break;
    default: PixelBytes = 0; break;
  }
}

void TPNGObject::DecodeStream(TStream& stream) {
  // The old picture is gone from here on, even if the new stream is rejected.
  EmptyChunkList();

  std::uint8_t signature[8] = {};
  if (stream.Read(signature, 8) != 8 || std::memcmp(signature, PngSignature, 8) != 0)
    RaiseCodecMessage<EPNGInvalidFileHeader>(kMsgInvalidFileHeader);

  bool seenImageData = false;
  OwnedChunks.MakeRoom(10);
  for (;;) {
    // A stream that ends anywhere inside the length or the type has no chunk left to read.
    std::uint8_t frame[8] = {};
    if (stream.Read(frame, 4) != 4 || stream.Read(frame + 4, 4) != 4)
      RaiseCodecMessage<EPngUnexpectedEnd>(kMsgUnexpectedEnd);
    const std::uint32_t length = BigEndian32(frame);
    const std::uint8_t* type = frame + 4;
    const std::string text = ChunkTypeText(type);

    if (OwnedChunks.ItemCount() == 0 && text != "IHDR") {
      RaiseCodecMessage<EPNGIHDRNotFirst>(kMsgIhdrNotFirst);
    }
    // The standard allows at most 2^31 - 1 data bytes; a larger length is a broken frame
    // and is never read or skipped over.
    if (length > 0x7FFFFFFFu) RaiseCodecMessage<EPngInvalidCRC>(kMsgInvalidCrc);

    // Skipped frames never enter the list, so EncodeStream does not write them back. The seek
    // passes the data and the 4-byte CRC: length 100 moves 104 bytes.
    if (text == "cHRM" || (text == "IDAT" && seenImageData)) {
      stream.Seek(static_cast<std::int64_t>(length) + 4, TSeekOrigin::soCurrent);
      continue;
    }
    if (text == "IDAT") seenImageData = true;

    // Geometric growth: a stream of many small chunks is not copied over every ten of them.
    if (OwnedChunks.ItemCount() == OwnedChunks.Room()) OwnedChunks.GrowRoom();
    TChunk* chunk = AppendChunk(NewChunkByName(this, type));
    // The plain TChunk class marks a type with no class of its own. A clear 0x20 bit, an
    // upper-case first letter, makes it critical: 'I' (0x49) is, 't' (0x74) is not. The chunk is
    // already in the list, so raising does not leak it.
    if (&chunk->ChunkClass() == &TChunk::Class && (type[0] & 0x20) == 0 && type[0] != 0)
      RaiseCodecMessage<EPNGUnknownCriticalChunk>(kMsgUnknownCriticalChunk);

    // A false answer ends the loop without raising; the check after it still demands image data.
    if (!chunk->ReadBody(stream, type, static_cast<std::int32_t>(length))) break;
    if (text == "IEND") break;
  }
  if (!seenImageData) RaiseCodecMessage<EPNGNoImageData>(kMsgNoImageData);
}

void TPNGObject::EncodeStream(TStream& stream) const {
  // An empty list writes these eight bytes and nothing more.
  stream.WriteBuffer(PngSignature, 8);
  for (std::uint32_t i = 0; i < OwnedChunks.ItemCount(); ++i)
    OwnedChunks.ChunkAt(i)->WriteChunk(stream);
}
