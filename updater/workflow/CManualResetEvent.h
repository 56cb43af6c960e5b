// An event that stays signalled until it is reset: the worker signals the end
// of its job, the timer looks for it on every tick.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CManualResetEvent {
 public:
  // Signals the event and wakes every waiter; it stays signalled.
  void Set();
  void Reset();
  // True when the event is signalled, or becomes signalled within `limit`.
  bool WaitFor(std::chrono::nanoseconds limit);

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_signalled = false;
};
