/*
 * Checks that a 200 ms SleepMs advances TickCount by at least 200 and under 2000, and that the
 * real time slept is at least ScaledDuration(200).
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/Clock.h"

using namespace qor::platform;

TEST(Clock, SleepAndTickCountAgreeInScaledMilliseconds) {
  const std::uint32_t before = TickCount();
  const auto realBefore = std::chrono::steady_clock::now();
  SleepMs(200);
  const std::uint32_t elapsed = TickCount() - before;
  const auto real = std::chrono::steady_clock::now() - realBefore;
  EXPECT_GE(elapsed, 200u);
  EXPECT_LT(elapsed, 2000u);
  // The real time slept is the scaled one.
  EXPECT_GE(real, ScaledDuration(200));
}
