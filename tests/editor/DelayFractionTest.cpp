/*
 * Checks the conversion of millisecond delays to fractions against a table, against a full round
 * trip over 0 to 65535 ms and against a brute-force search. DelayToFraction gets its delay as
 * float seconds through Seconds, while FrameDelayFraction takes the integer milliseconds. The
 * round-trip test requires both to give the same pair over its range, so the later tests probe
 * FrameDelayFraction only where it must clamp.
 */
#include "editor/DelayFraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace {

// The product is formed in double and narrowed once, which the exact float comparison of the round
// trip relies on.
float Seconds(std::int64_t delayMs) { return static_cast<float>(delayMs * 0.001); }

struct Worked {
  std::int32_t delay, numerator, denominator;
};

TEST(DelayToFraction, GivesTheWorkedResults) {
  const Worked table[] = {
      {0, 0, 2},        {1, 1, 1000},     {10, 1, 100},      {33, 33, 1000},   {40, 1, 25},
      {50, 1, 20},      {66, 33, 500},    {67, 67, 1000},    {100, 1, 10},     {150, 3, 20},
      {200, 1, 5},      {250, 1, 4},      {500, 1, 2},       {1000, 1, 1},     {1234, 617, 500},
      {2000, 2, 1},     {2500, 5, 2},     {65535, 13107, 200}, {65536, 8192, 125},
      {65537, 34538, 527},
  };
  for (const Worked& w : table) {
    // No table row expects -7, so an output left unset would fail.
    std::int32_t n = -7, d = -7;
    DelayToFraction(n, d, Seconds(w.delay));
    EXPECT_EQ(n, w.numerator) << w.delay << " ms";
    EXPECT_EQ(d, w.denominator) << w.delay << " ms";
  }
}

TEST(DelayToFraction, EveryDelayUpTo65535FitsAndRoundsBackToItsSeconds) {
  for (std::int32_t delay = 0; delay <= 65535; ++delay) {
    std::int32_t n = 0, d = 0;
    DelayToFraction(n, d, Seconds(delay));
    ASSERT_GE(d, 1) << delay;
    ASSERT_LE(d, 1000) << delay;
    ASSERT_GE(n, 0) << delay;
    ASSERT_LT(n, 65536) << delay;
    ASSERT_EQ(static_cast<float>(static_cast<double>(n) / d), Seconds(delay)) << delay;
    // What the export writes is the search's own result throughout this range.
    const FrameDelay f = FrameDelayFraction(delay);
    ASSERT_EQ(f.Numerator, n) << delay;
    ASSERT_EQ(f.Denominator, d) << delay;
  }
}

// The nearest fraction with both terms up to 65535, found by trying every denominator.
double BruteNearestDistance(std::int64_t delayMs) {
  const double target = delayMs / 1000.0;
  double best = std::numeric_limits<double>::infinity();
  for (std::int64_t den = 1; den <= 65535; ++den) {
    // For each denominator only the two neighbours of the target can be nearest: 65.549 with
    // denominator 2 gives 131.098, so 131 and 132 are tried.
    for (std::int64_t num : {static_cast<std::int64_t>(std::floor(target * den)),
                             static_cast<std::int64_t>(std::floor(target * den)) + 1}) {
      if (num < 0 || num > 65535) continue;
      best = std::min(best, std::fabs(static_cast<double>(num) / den - target));
    }
  }
  return best;
}

TEST(FrameDelayFraction, NegativeDelaysAreWrittenAsZero) {
  for (std::int32_t delay : {-1, -5, -1000, std::numeric_limits<std::int32_t>::min()}) {
    const FrameDelay f = FrameDelayFraction(delay);
    EXPECT_EQ(f.Numerator, 0) << delay;
    EXPECT_EQ(f.Denominator, 2) << delay;
  }
}

TEST(FrameDelayFraction, DelaysPast16BitsGetTheNearestFractionThatFits) {
  for (std::int64_t delay : {65549, 65550, 99999, 100000, 1234567, 65535000, 65535001,
                             2147483647}) {
    const FrameDelay f = FrameDelayFraction(static_cast<std::int32_t>(delay));
    ASSERT_GE(f.Denominator, 1) << delay;
    const double got = std::fabs(static_cast<double>(f.Numerator) / f.Denominator -
                                 static_cast<double>(delay) / 1000.0);
    EXPECT_LE(got, BruteNearestDistance(delay) * (1 + 1e-12)) << delay;
  }
  // Here the search above accepts no numerator, since even denominator 1 needs 2147483, and its
  // infinite distance bounds nothing. The exact pair is therefore pinned.
  const FrameDelay most = FrameDelayFraction(std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(most.Numerator, 65535);
  EXPECT_EQ(most.Denominator, 1);
}

}  // namespace
