#include "platform/SizeCheck.h"

std::optional<std::size_t> ImageBytes(std::int64_t width, std::int64_t height,
                                      std::int64_t bytesPerPixel) {
  if (width < 0 || height < 0 || bytesPerPixel < 0) return std::nullopt;
  // Each factor is below 2^31 for any size a caller can pass, and the limit is 2^30, so
  // checking each partial product against the limit keeps the arithmetic exact.
  const auto limit = kMaxImageBytes;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  const auto b = static_cast<std::uint64_t>(bytesPerPixel);
  if (w > limit || h > limit || b > limit) return std::nullopt;
  const std::uint64_t wb = w * b;
  if (wb > limit) return std::nullopt;
  if (h != 0 && wb > limit / h) return std::nullopt;
  return static_cast<std::size_t>(wb * h);
}
