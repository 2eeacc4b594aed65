// Any bytes given to the JPEG reader end in a picture or in "JPEG error #n".

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap32.h"
#include "platform/Exception.h"
#include "platform/Jpeg.h"
#include "platform/Stream.h"

constexpr std::int64_t kMostPixels = std::int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromStream(stream);
    // A cut-short file may rightly declare a huge picture; small ones reach the same
    // copying code far faster.
    if (static_cast<std::int64_t>(jpeg.Width()) * jpeg.Height() <= kMostPixels) {
      TBitmap32 target;
      jpeg.AssignTo(target);
    }
  } catch (const Exception&) {
  }
  return 0;
}
