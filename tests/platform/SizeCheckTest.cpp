// The one gate every picture buffer passes: exact products up to the limit, nothing beyond
// it, and no arithmetic that wraps on the way.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/SizeCheck.h"

namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

struct SizeCase {
  std::int64_t width, height, bytesPerPixel;
  std::optional<std::size_t> bytes;
};

const SizeCase kSizes[] = {
    {0, 0, 4, 0},
    {13, 7, 3, 273},
    {1 << 15, 1 << 13, 4, std::size_t{1} << 30},        // exactly the limit
    {1 << 15, (1 << 13) + 1, 4, std::nullopt},          // one row past it
    {(std::int64_t{1} << 30) + 1, 1, 1, std::nullopt},  // one byte past it
    {1, std::int64_t{1} << 30, 1, std::size_t{1} << 30},
    {-1, 1, 4, std::nullopt},
    {1, -1, 4, std::nullopt},
    {1, 1, -4, std::nullopt},
    {std::int64_t{1} << 32, std::int64_t{1} << 32, 4, std::nullopt},  // wraps to 0 in 64 bits
    {kMax64, kMax64, kMax64, std::nullopt},
    {65500, 65500, 4, std::nullopt},  // the largest JPEG
};

TEST(ImageBytes, AllowsExactProductsUpToTheLimitOnly) {
  for (const SizeCase& c : kSizes) {
    EXPECT_EQ(ImageBytes(c.width, c.height, c.bytesPerPixel), c.bytes)
        << c.width << " x " << c.height << " x " << c.bytesPerPixel;
  }
}

}  // namespace
