#pragma once
// A frame's delay in milliseconds as the fraction of seconds an animation frame stores.

#include <cstdint>

// The pair whose quotient, rounded to a 32-bit float, equals `seconds`, trying small
// denominators first (from 2 upwards once 1 does not do). Meant for seconds of 0 or more:
// for a negative value the walk would only count the denominator up.
void DelayToFraction(std::int32_t& numerator, std::int32_t& denominator, float seconds);

struct FrameDelay {
  std::uint16_t Numerator;
  std::uint16_t Denominator;
};

// What a frame's 16-bit delay fields get for `delayMs`: the search's result for
// delayMs * 0.001 seconds. A negative delay counts as 0 ms; a delay whose fraction has a
// numerator above 65535 gets the fraction nearest to it whose two terms fit 16 bits.
FrameDelay FrameDelayFraction(std::int32_t delayMs);
