// libFuzzer target over the editor's road for a PNG frame: the file is read by the loader
// as Open, the preview and Save read it (decode, drawing into the 32-bit bitmap, the alpha
// copy). Any bytes must end in a bitmap of the picture's size or in a message.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzScratch.h"
#include "editor/Loader.h"
#include "platform/Bitmap32.h"
#include "platform/Exception.h"

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Frames are repaired as for the decoder's target (mutations rarely keep a CRC right),
// except for inputs whose last byte is odd.
void RepairCrcs(std::vector<std::uint8_t>& file) {
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = Be32(&file[at]);
    if (length > file.size() - at - 12) break;
    const auto crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], length + 4));
    for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

// A header may rightly claim a picture of a gigabyte, which the codec and the bitmap then
// make and draw: honest work, but it would starve the search of everything else.
constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 24 && std::uint64_t{Be32(data + 16)} * Be32(data + 20) > kMostPixels) return 0;
  std::vector<std::uint8_t> file(data, data + size);
  if (size > 0 && (data[size - 1] & 1) == 0) RepairCrcs(file);
  static const std::string path = fuzzscratch::Path("frame.png");
  fuzzscratch::WriteFile(path, file.data(), file.size());

  TBitmap32 bitmap;
  bitmap.SetSize(3, 2);
  try {
    LoadImageFile(bitmap, path);
  } catch (const Exception&) {
    return 0;
  }
  // A frame that loaded has the size its header gave (the header comes first, or the
  // codec would have refused the file).
  if (static_cast<std::uint32_t>(bitmap.Width()) != Be32(data + 16) ||
      static_cast<std::uint32_t>(bitmap.Height()) != Be32(data + 20))
    std::abort();
  return 0;
}
