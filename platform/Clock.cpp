/*
 * Reads the time scale once from the environment and applies it to the tick clock and to every
 * sleep and deadline, so scaled waits and elapsed times agree.
 */
#include "Clock.h"

#include <cstdlib>
#include <thread>

namespace qor::platform {

namespace {

double ReadScale() {
  const char* text = std::getenv("QORCOM_TIME_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  // Text such as "2x" leaves end short of the terminator and "abc" leaves it at the start; both,
  // and NaN, which fails the range test, fall back to 1.
  const double value = std::strtod(text, &end);
  // A malformed or absurd value falls back to real time rather than making
  // every wait zero or endless.
  if (end == text || *end != '\0' || !(value >= 0.001 && value <= 1000.0)) return 1.0;
  return value;
}

}  // namespace

double TimeScale() {
  static const double scale = ReadScale();
  return scale;
}

std::uint32_t TickCount() {
  using namespace std::chrono;
  const auto real = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  // Dividing by the scale speeds the clock up: a real 5000 µs at scale 0.1 reads as 50 ms.
  const double scaled = static_cast<double>(real) / 1000.0 / TimeScale();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(scaled));
}

std::chrono::nanoseconds ScaledDuration(std::uint32_t ms) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(ms) * 1e6 * TimeScale()));
}

std::chrono::steady_clock::time_point DeadlineAfter(std::uint32_t ms) {
  return std::chrono::steady_clock::now() + ScaledDuration(ms);
}

void SleepMs(std::uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(ScaledDuration(ms));
}

}  // namespace qor::platform
