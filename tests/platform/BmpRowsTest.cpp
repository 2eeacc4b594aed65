// The vector loops that spread 24-bit rows must give the plain loop's words at every width,
// whatever the row's alignment: each is held to it on the widths around its block sizes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/BmpRows.h"

namespace {

TEST(BmpRows, EveryWayOfSpreadingBgrRowsGivesThePlainLoopsWords) {
  const std::vector<BgrRowFunction> functions = BgrRowFunctions();
  std::vector<std::uint8_t> bytes(3 * 100 + 1);
  std::uint32_t seed = 99;
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  for (int width = 0; width <= 99; ++width) {
    for (int offset = 0; offset <= 1; ++offset) {
      // The row ends where the buffer ends, so a read past it shows under the sanitizer.
      const std::vector<std::uint8_t> row(bytes.begin() + offset,
                                          bytes.begin() + offset + 3 * width);
      std::vector<TColor32> want(width), got(width);
      functions.front()(row.data(), want.data(), width);
      for (std::size_t f = 1; f < functions.size(); ++f) {
        std::fill(got.begin(), got.end(), 0u);
        functions[f](row.data(), got.data(), width);
        EXPECT_EQ(got, want) << "function " << f << ", width " << width;
      }
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = &row[3 * x];
        ASSERT_EQ(want[x], 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0]) << "width " << width;
      }
    }
  }
}

}  // namespace
