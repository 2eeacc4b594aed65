#pragma once
// Helpers of the codec tests: PNG streams built in code (CRCs and zlib streams by zlib, not
// by the codec), access to the decoded picture, and libpng as the reference decoder.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& to, const Bytes& what) { to.insert(to.end(), what.begin(), what.end()); }

inline Bytes Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A chunk frame; `crcDelta` is xored into the CRC to break it.
inline Bytes Chunk(const std::string& type, const Bytes& body, std::uint32_t crcDelta = 0) {
  Bytes out = Be32(static_cast<std::uint32_t>(body.size()));
  Bytes typeAndBody = Text(type);
  Append(typeAndBody, body);
  Append(out, typeAndBody);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, typeAndBody.data(), static_cast<uInt>(typeAndBody.size())));
  Append(out, Be32(crc ^ crcDelta));
  return out;
}

inline Bytes Signature() { return {137, 80, 78, 71, 13, 10, 26, 10}; }

inline Bytes IhdrBody(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
                      std::uint8_t interlace = 0, std::uint8_t compression = 0,
                      std::uint8_t filter = 0) {
  Bytes b = Be32(w);
  Append(b, Be32(h));
  Append(b, {depth, colour, compression, filter, interlace});
  return b;
}

inline Bytes Zlib(const Bytes& raw, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level);
  out.resize(size);
  return out;
}

// Signature, then the chunks in order.
inline Bytes Png(std::initializer_list<Bytes> chunks) {
  Bytes out = Signature();
  for (const auto& c : chunks) Append(out, c);
  return out;
}

// An image of the given header whose raw (filtered) rows are `raw`, in one IDAT chunk.
inline Bytes SimplePng(const Bytes& ihdrBody, const Bytes& raw) {
  return Png({Chunk("IHDR", ihdrBody), Chunk("IDAT", Zlib(raw)), Chunk("IEND", {})});
}

inline void Decode(TPNGObject& image, const Bytes& data) {
  TMemoryStream stream(data);
  image.DecodeStream(stream);
}

// The message of the Exception that `f` raises; empty when it raises none.
template <class F>
std::string RaisedMessage(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}
// The text a table row expects: the message of `id`, or none for 0.
inline std::string ExpectedMessage(int id) { return id == 0 ? std::string() : LoadCodecString(id); }

// Runs `f`, which must raise exactly E with the message of `id` (or `message`).
template <class E, class F>
void ExpectCodecError(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "nothing was raised, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "another exception: " << e.what();
  }
}
template <class E, class F>
void ExpectCodecError(F&& f, int id) {
  ExpectCodecError<E>(std::forward<F>(f), LoadCodecString(id));
}

// The list's chunk types in order, as one text ("IHDR IDAT IEND").
inline std::string ChunkTypes(const TPNGObject& image) {
  std::string out;
  for (std::uint32_t i = 0; i < image.OwnedChunks.ItemCount(); ++i) {
    if (!out.empty()) out += ' ';
    const auto& tag = image.OwnedChunks.ChunkAt(i)->TypeTag;
    out += std::string(tag.begin(), tag.end());
  }
  return out;
}

// Pixel (x, y) of the picture, y from the top: a colour-table index for 1, 4 and 8 bits.
inline int DibIndex(const TChunkIHDR& h, int x, int y) {
  const std::uint8_t* line = h.DibBits + h.RowStride * (static_cast<int>(h.PixelsHigh) - 1 - y);
  switch (h.DibInfo.bmiHeader.biBitCount) {
    case 1: return (line[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (line[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15;
    default: return line[x];
  }
}
// Blue, green, red of a 24-bit picture.
inline const std::uint8_t* DibBgr(const TChunkIHDR& h, int x, int y) {
  return h.DibBits + h.RowStride * (static_cast<int>(h.PixelsHigh) - 1 - y) + 3 * x;
}
