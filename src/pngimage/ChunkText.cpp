/*
 * Keeps text chunks in two forms: the raw Body, and TextKey and TextValue split out of it. Reading
 * fills the fields from the body; writing rebuilds the body from the fields before the base class
 * writes it, so changes to the fields reach the stream. The compressed kind lets the plain reader
 * run first, then replaces its text with the inflated one, charging the bytes to a total shared
 * through the owning image.
 */
#include "pngimage/ChunkText.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pngimage/IdatPipe.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

const TChunkClass TChunktEXt::Class = {"TChunktEXt", &NewChunkOfClass<TChunktEXt>};
const TChunkClass TChunkzTXt::Class = {"TChunkzTXt", &NewChunkOfClass<TChunkzTXt>};

std::int32_t TChunktEXt::KeyLength() const {
  const void* zero = std::memchr(Body.data(), 0, static_cast<std::size_t>(BodySize));
  return zero == nullptr ? BodySize
                         : static_cast<std::int32_t>(static_cast<const std::uint8_t*>(zero) -
                                                     Body.data());
}

bool TChunktEXt::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  TChunk::ReadBody(stream, tag, length);
  if (length >= 3) {
    // Without a zero byte the whole body is the keyword and the text is empty.
    const std::int32_t key = KeyLength();
    const char* body = reinterpret_cast<const char*>(Body.data());
    TextKey.assign(body, static_cast<std::size_t>(key));
    // For a 5-byte body with a 2-byte keyword, rest is 2 and the text starts at offset 3. With no
    // zero byte, key equals length and rest is -1, hence the tests for a positive value.
    const std::int32_t rest = length - key - 1;
    TextValue.assign(rest > 0 ? body + key + 1 : body, rest > 0 ? static_cast<std::size_t>(rest) : 0);
  }
  return true;
}

void TChunktEXt::FillBody(std::int32_t zeros, const void* rest, std::size_t restSize) {
  const auto key = static_cast<std::int32_t>(TextKey.size());
  // Resize before taking Body.data(), and clear before copying: the cleared gap becomes the
  // separator. A 3-byte keyword with two zeros puts `rest` at offset 5.
  ResizeBody(key + zeros + static_cast<std::int32_t>(restSize));
  std::memset(Body.data(), 0, Body.size());
  std::memcpy(Body.data(), TextKey.data(), TextKey.size());
  std::memcpy(Body.data() + key + zeros, rest, restSize);
}

bool TChunktEXt::WriteChunk(TStream& stream) {
  FillBody(1, TextValue.data(), TextValue.size());
  return TChunk::WriteChunk(stream);
}

void TChunktEXt::CopyChunk(const TChunk& source) {
  const TChunktEXt* other = &CompatibleSource<TChunktEXt>(source);
  // Body is not copied here, since WriteChunk rebuilds it from these fields.
  TextKey = other->TextKey;
  TextValue = other->TextValue;
}

bool TChunkzTXt::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  TChunktEXt::ReadBody(stream, tag, length);
  if (length < 4) return true;
  const std::int32_t key = KeyLength();
  TextKey.assign(reinterpret_cast<const char*>(Body.data()), static_cast<std::size_t>(key));
  // The plain reader has stored the still compressed bytes as text; clearing them makes the early
  // returns below leave an empty text.
  TextValue.clear();
  // The method byte and the data after it; a body that ends at or just after the
  // keyword's zero byte holds neither.
  if (key + 2 > length) return true;
  if (Body[static_cast<std::size_t>(key) + 1] != 0) return true;
  // What failed texts inflated counts too: the bound is on the work as much as on memory.
  std::size_t room = kMaxInflatedText;
  // The min keeps this unsigned subtraction from wrapping once the total passes the bound.
  if (OwnerImage != nullptr) room -= std::min(OwnerImage->InflatedText, kMaxInflatedText);
  if (room == 0) return true;
  std::vector<std::uint8_t> text;
  std::string errorText;
  const bool whole = InflateBlock(Body.data() + key + 2, length - key - 2, text, errorText, room);
  if (OwnerImage != nullptr) OwnerImage->InflatedText += text.size();
  if (whole) TextValue.assign(text.begin(), text.end());
  return true;
}

bool TChunkzTXt::WriteChunk(TStream& stream) {
  // This changes the field itself: after writing, an empty text has become one space.
  if (TextValue.empty()) TextValue.assign(1, ' ');
  std::vector<std::uint8_t> packed;
  std::string errorText;
  const std::uint8_t level = OwnerImage != nullptr ? OwnerImage->DeflateLevel : 7;
  if (!DeflateBlock(reinterpret_cast<const std::uint8_t*>(TextValue.data()),
                    static_cast<std::int32_t>(TextValue.size()), level, packed, errorText))
    return false;
  // The keyword's zero byte, then the method byte 0 (deflate).
  FillBody(2, packed.data(), packed.size());
  return TChunk::WriteChunk(stream);
}
