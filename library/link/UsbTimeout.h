// The USB links' time-out rule.
#pragma once

#include <algorithm>
#include <cstdint>

// A value below 10 is seconds, 10 and above milliseconds.
constexpr int UsbTimeoutMs(int timeout) { return timeout < 10 ? timeout * 1000 : timeout; }

// Waits of the read paths take the time-out as it is (never negative).
constexpr std::uint32_t UsbReadWaitMs(int timeoutMs) { return static_cast<std::uint32_t>(std::max(timeoutMs, 0)); }

// In the write paths a time-out of 0 counts as 500 ms.
constexpr std::uint32_t UsbWriteWaitMs(int timeoutMs) {
  return timeoutMs == 0 ? 500u : static_cast<std::uint32_t>(std::max(timeoutMs, 0));
}
