// Waiting on observable state rather than for a fixed time.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// Polls `condition` until it holds or `limit` (real time) has passed; returns
// whether it holds. The limit is a safety net for a fault, not a wait.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The kernel's id of the calling thread.
inline pid_t CurrentThreadId() {
  return ::gettid();
}

// True while thread `tid` of this process sleeps in the kernel: blocked in a
// read, a poll or a wait.
inline bool IsBlockedInKernel(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The state follows the command name, which ends at the last ')'.
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Waits until thread `tid` is blocked in the kernel, so that what a test does
// next happens while the call under test waits.
inline bool WaitUntilBlocked(pid_t tid) {
  return WaitUntil([tid] { return IsBlockedInKernel(tid); });
}
