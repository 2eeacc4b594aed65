// Any bytes given to the BMP reader end in a picture or in its own error.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap32.h"
#include "platform/Bmp.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

constexpr std::int64_t kMostPixels = std::int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  TBitmap bmp;
  try {
    bmp.LoadFromStream(stream);
    // A few bytes of run-length codes may rightly declare a picture of a gigabyte; small
    // pictures reach the same copying and writing code far faster, and in less memory.
    if (static_cast<std::int64_t>(bmp.Width()) * bmp.Height() <= kMostPixels) {
      TBitmap32 target;
      bmp.AssignTo(target);
      TMemoryStream saved;
      bmp.SaveToStream(saved);
    }
  } catch (const Exception&) {
  }
  return 0;
}
