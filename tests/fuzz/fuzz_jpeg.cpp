// Any bytes given to the JPEG reader end in a picture or in "JPEG error #n".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap32.h"
#include "platform/Exception.h"
#include "platform/Jpeg.h"
#include "platform/Stream.h"

constexpr std::int64_t kMostPixels = std::int64_t{1} << 18;

namespace {

// The largest picture any frame header among the bytes claims. A 200-byte progressive file
// may rightly declare a picture of a gigabyte, which the library then makes: honest work,
// but at a few runs a second it would starve the search of everything else.
std::int64_t ClaimedPixels(const std::uint8_t* data, std::size_t size) {
  std::int64_t most = 0;
  for (std::size_t i = 0; i + 9 <= size; ++i) {
    const std::uint8_t m = data[i + 1];
    if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const std::int64_t h = data[i + 5] << 8 | data[i + 6];
    const std::int64_t w = data[i + 7] << 8 | data[i + 8];
    most = std::max(most, w * h);
  }
  return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ClaimedPixels(data, size) > kMostPixels) return 0;
  TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromStream(stream);
    TBitmap32 target;
    jpeg.AssignTo(target);
  } catch (const Exception&) {
  }
  return 0;
}
