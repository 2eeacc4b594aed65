// Any bytes given to the BMP reader end in a picture or in its own error.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap32.h"
#include "platform/Bmp.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

constexpr std::int64_t kMostPixels = std::int64_t{1} << 18;

namespace {

std::int64_t Le(const std::uint8_t* p, int bytes, bool sign) {
  std::uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = v << 8 | p[i];
  if (sign && bytes == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

// The pixels the header claims. A few bytes of run-length codes may rightly declare a
// picture of a gigabyte, which the reader then makes: honest work, but at a few runs a
// second it would starve the search of everything else.
std::int64_t ClaimedPixels(const std::uint8_t* data, std::size_t size) {
  if (size < 26) return 0;
  const bool core = Le(data + 14, 4, false) == 12;
  const std::int64_t w = core ? Le(data + 18, 2, false) : Le(data + 18, 4, true);
  const std::int64_t h = core ? Le(data + 20, 2, false) : Le(data + 22, 4, true);
  return (w < 0 ? -w : w) * (h < 0 ? -h : h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ClaimedPixels(data, size) > kMostPixels) return 0;
  TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  TBitmap bmp;
  try {
    bmp.LoadFromStream(stream);
    TBitmap32 target;
    bmp.AssignTo(target);
    TMemoryStream saved;
    bmp.SaveToStream(saved);
  } catch (const Exception&) {
  }
  return 0;
}
