#pragma once
// Every picture buffer is sized through here, so that a size claimed by a file is checked
// before anything is allocated.

#include <cstddef>
#include <cstdint>
#include <optional>

// The most one picture buffer may take. Far above any real frame, far below what the
// machine holds, so a hostile header never reaches the allocator.
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 30;

// width * height * bytesPerPixel when all are non-negative, the product does not overflow
// and it stays within kMaxImageBytes; nothing otherwise.
std::optional<std::size_t> ImageBytes(std::int64_t width, std::int64_t height,
                                      std::int64_t bytesPerPixel);
