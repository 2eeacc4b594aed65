// libFuzzer target over the PNG writer: whatever the reader takes is written back under
// writer settings taken from the input, and the written stream must read back as the same
// picture: the same header, chunk types, pixel values, alpha and colours.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkgAMA.h"
#include "pngimage/PngImage.h"

namespace {

// Mutated inputs rarely keep a CRC right; with the frames repaired, most reach the writer.
void RepairFrames(std::vector<std::uint8_t>& file) {
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = static_cast<std::uint32_t>(file[at]) << 24 | file[at + 1] << 16 |
                                 file[at + 2] << 8 | file[at + 3];
    if (length > file.size() - at - 12) return;
    const auto crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], length + 4));
    for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "round trip changed the picture: %s\n", what);
  std::abort();
}

// The value of pixel x in a DIB row: an index, or blue, green and red.
std::uint32_t PixelValue(const std::uint8_t* row, std::uint32_t x, int bits) {
  switch (bits) {
    case 1: return row[x / 8] >> (7 - x % 8) & 1u;
    case 4: return row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 15u;
    case 8: return row[x];
    default: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
  }
}

// Colours survive UngammaLut and GammaLut when at most one gAMA chunk made the tables, and
// made them before the palette and the image data were read: every colour is then a
// GammaLut value, which comes back as itself.
bool ColoursComeBack(const TPNGObject& image) {
  int gammas = 0;
  std::uint32_t gammaAt = 0;
  std::uint32_t firstColours = image.OwnedChunks.ItemCount();
  for (std::uint32_t i = 0; i < image.OwnedChunks.ItemCount(); ++i) {
    const TChunk* c = image.OwnedChunks.ChunkAt(i);
    if (dynamic_cast<const TChunkgAMA*>(c) != nullptr) {
      ++gammas;
      gammaAt = i;
    }
    const auto& t = c->TypeTag;
    if ((std::memcmp(t.data(), "PLTE", 4) == 0 || std::memcmp(t.data(), "IDAT", 4) == 0) &&
        i < firstColours)
      firstColours = i;
  }
  return gammas == 0 || (gammas == 1 && gammaAt < firstColours);
}

void ExpectSamePicture(const TPNGObject& a, const TPNGObject& b) {
  if (a.OwnedChunks.ItemCount() != b.OwnedChunks.ItemCount()) Finding("chunk count");
  for (std::uint32_t i = 0; i < a.OwnedChunks.ItemCount(); ++i) {
    if (a.OwnedChunks.ChunkAt(i)->TypeTag != b.OwnedChunks.ChunkAt(i)->TypeTag) Finding("chunk type");
  }
  const TChunkIHDR& x = a.HeaderChunk();
  const TChunkIHDR& y = b.HeaderChunk();
  if (x.PixelsWide != y.PixelsWide || x.PixelsHigh != y.PixelsHigh || x.ColourKind != y.ColourKind ||
      x.SampleDepth != y.SampleDepth || b.InterlaceKind != a.InterlaceKind)
    Finding("header");
  if (x.DibBits == nullptr) return;
  const int bits = x.DibInfo.bmiHeader.biBitCount;
  const bool colours = ColoursComeBack(a);
  for (std::uint32_t row = 0; row < x.PixelsHigh; ++row) {
    const std::uint8_t* p = a.PixelRow(static_cast<std::int32_t>(row));
    const std::uint8_t* q = b.PixelRow(static_cast<std::int32_t>(row));
    for (std::uint32_t col = 0; col < x.PixelsWide; ++col) {
      if ((bits <= 8 || colours) && PixelValue(p, col, bits) != PixelValue(q, col, bits)) Finding("pixel");
    }
  }
  if (x.AlphaPlane != nullptr &&
      std::memcmp(x.AlphaPlane, y.AlphaPlane, std::size_t{x.PixelsWide} * x.PixelsHigh) != 0)
    Finding("alpha");
  if (colours && bits <= 8 && std::memcmp(x.DibInfo.bmiColors, y.DibInfo.bmiColors, sizeof x.DibInfo.bmiColors) != 0)
    Finding("colour table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  std::vector<std::uint8_t> file(data, data + size);
  RepairFrames(file);
  TMemoryStream stream(std::move(file));
  TPNGObject image;
  try {
    image.DecodeStream(stream);
  } catch (const Exception&) {
    return 0;
  }
  // Rows of a few megapixels at most: the writer's speed is no finding.
  if (std::uint64_t{image.HeaderChunk().PixelsWide} * image.HeaderChunk().PixelsHigh > (1u << 20)) return 0;

  // Writer settings from the input's last four bytes: in a PNG they are the CRC of IEND,
  // which the repair above overwrites, so they are free for the fuzzer to vary.
  const std::uint8_t* s = data + size - 4;
  image.AllowedFilters = s[0];
  image.InterlaceKind = s[1] & 1;
  image.DeflateLevel = s[2] % 10;
  image.IdatLimit = (s[3] & 1) ? 1u + s[3] * 41u : 65535u;

  TMemoryStream written;
  image.EncodeStream(written);
  written.Seek(0, TSeekOrigin::soBeginning);
  TPNGObject again;
  try {
    again.DecodeStream(written);
  } catch (const Exception& e) {
    std::fprintf(stderr, "the written stream does not read back: %s\n", e.what());
    std::abort();
  }
  ExpectSamePicture(image, again);
  return 0;
}
