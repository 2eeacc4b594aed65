// libFuzzer target over the PNG reader: any input must end in success or in one of the
// codec's exceptions, never in a crash, a hang or a huge allocation.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "pngimage/PngImage.h"

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Mutations almost never keep a CRC right, so most inputs would stop at the first changed
// chunk: the frames are repaired here (the harness's business, not the reader's), except for
// inputs whose last byte is odd, which keep their CRCs as they are.
void RepairCrcs(std::vector<std::uint8_t>& file) {
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = Be32(&file[at]);
    if (length > file.size() - at - 12) break;
    const auto crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], length + 4));
    std::uint8_t* out = &file[at + 8 + length];
    out[0] = static_cast<std::uint8_t>(crc >> 24);
    out[1] = static_cast<std::uint8_t>(crc >> 16);
    out[2] = static_cast<std::uint8_t>(crc >> 8);
    out[3] = static_cast<std::uint8_t>(crc);
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  if (size > 0 && (data[size - 1] & 1) == 0) RepairCrcs(file);
  TMemoryStream stream(std::move(file));
  TPNGObject image;
  try {
    image.DecodeStream(stream);
  } catch (const Exception&) {
    // A refused file is the expected end of most inputs.
  }
  // Whatever was read must be safe to write back and to free. Writing a large picture is
  // honest work that takes its time, so only small ones are written back here.
  if (static_cast<std::int64_t>(image.PictureWidth()) * image.PictureHeight() <= (1 << 16)) {
    TMemoryStream out;
    image.EncodeStream(out);
  }
  return 0;
}
