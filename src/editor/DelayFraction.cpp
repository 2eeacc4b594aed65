#include "editor/DelayFraction.h"

#include <algorithm>
#include <cstdlib>

void DelayToFraction(std::int32_t& numerator, std::int32_t& denominator, float seconds) {
  numerator = 1;
  denominator = 1;
  float r = 1.0f;
  while (r != seconds) {
    if (r >= seconds) {
      ++denominator;
      // A double holds denominator * seconds exactly for the denominators reached here.
      numerator = static_cast<std::int32_t>(static_cast<double>(denominator) * seconds);
    } else {
      ++numerator;
    }
    r = static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
  }
}

namespace {

constexpr std::int64_t kMaxTerm = 65535;

// Is x1/y1 strictly nearer to p/q than x2/y2? Exact in 64 bits for terms up to 65535 and
// p/q at most 65535000/1000.
bool Nearer(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t p,
            std::int64_t q) {
  return std::llabs(x1 * q - p * y1) * y2 < std::llabs(x2 * q - p * y2) * y1;
}

// The fraction nearest to p/q (p, q > 0) whose numerator and denominator are at most
// 65535, from the continued fraction of p/q: the last convergent within the bound or the
// best semiconvergent after it, whichever is nearer (the smaller denominator on a tie).
FrameDelay NearestFittingFraction(std::int64_t p, std::int64_t q) {
  std::int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  std::int64_t num = p, den = q;
  for (;;) {
    const std::int64_t a = num / den;
    const std::int64_t h2 = a * h1 + h0;
    const std::int64_t k2 = a * k1 + k0;
    if (h2 > kMaxTerm || k2 > kMaxTerm) {
      std::int64_t t = (kMaxTerm - h0) / h1;
      if (k1 > 0) t = std::min(t, (kMaxTerm - k0) / k1);
      const std::int64_t hs = t * h1 + h0;
      const std::int64_t ks = t * k1 + k0;
      if (k1 == 0 || Nearer(hs, ks, h1, k1, p, q)) {
        return {static_cast<std::uint16_t>(hs), static_cast<std::uint16_t>(ks)};
      }
      return {static_cast<std::uint16_t>(h1), static_cast<std::uint16_t>(k1)};
    }
    const std::int64_t rest = num - a * den;
    if (rest == 0) return {static_cast<std::uint16_t>(h2), static_cast<std::uint16_t>(k2)};
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    num = den;
    den = rest;
  }
}

}  // namespace

FrameDelay FrameDelayFraction(std::int32_t delayMs) {
  // A negative delay would send the search counting denominators for millions of steps.
  const std::int32_t delay = std::max<std::int32_t>(delayMs, 0);
  // Above 65535 s no fraction that the search can find fits; don't walk there at all.
  if (delay > kMaxTerm * 1000) return NearestFittingFraction(delay, 1000);
  std::int32_t numerator = 0, denominator = 0;
  DelayToFraction(numerator, denominator, static_cast<float>(delay * 0.001));
  if (numerator > kMaxTerm || denominator > kMaxTerm) {
    return NearestFittingFraction(delay, 1000);
  }
  return {static_cast<std::uint16_t>(numerator), static_cast<std::uint16_t>(denominator)};
}
