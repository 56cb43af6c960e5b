// Millisecond clock and sleep.
//
// Every fixed wait of the library and of the simulated remote goes through
// these functions. QORCOM_TIME_SCALE (read once, default 1) stretches or
// shrinks all of them together: at 0.1 a 1000 ms wait lasts 100 ms of real
// time and the clock runs ten times as fast, so elapsed-time arithmetic in
// the callers stays in the same "milliseconds" it was written for.
#pragma once

#include <chrono>
#include <cstdint>

namespace qor::platform {

// The scale factor; always > 0.
double TimeScale();

// Milliseconds since an arbitrary start, as a wrapping 32-bit count.
// Callers compute elapsed times as unsigned differences.
std::uint32_t TickCount();

// Sleeps for `ms` scaled milliseconds.
void SleepMs(std::uint32_t ms);

// Real duration of `ms` scaled milliseconds.
std::chrono::nanoseconds ScaledDuration(std::uint32_t ms);

// Deadline `ms` scaled milliseconds from now on the steady clock.
std::chrono::steady_clock::time_point DeadlineAfter(std::uint32_t ms);

}  // namespace qor::platform
