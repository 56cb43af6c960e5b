// How the transports' threads wait: on their descriptors, the remote's next
// event and a wake-up that any thread can give.
#pragma once

#include <poll.h>

#include <chrono>

namespace qor::sim {

// An eventfd that wakes a waiting transport thread.
class CWakeEvent {
 public:
  CWakeEvent();
  ~CWakeEvent();
  CWakeEvent(const CWakeEvent&) = delete;
  CWakeEvent& operator=(const CWakeEvent&) = delete;

  // False when the eventfd could not be made (errno tells why).
  bool Valid() const { return m_fd >= 0; }
  // Wakes the waiting thread (or its next wait). Any thread.
  void Signal();
  // The pollfd entry to put first for WaitForEvents.
  pollfd Entry() const { return {m_fd, POLLIN, 0}; }

 private:
  friend void WaitForEvents(CWakeEvent& wake, pollfd* fds, nfds_t count, std::chrono::nanoseconds wait);
  int m_fd;
};

// Waits up to `wait` for the descriptors fds[1..count-1] or a wake-up;
// fds[0] must be wake.Entry(). A wake-up is consumed.
void WaitForEvents(CWakeEvent& wake, pollfd* fds, nfds_t count, std::chrono::nanoseconds wait);

}  // namespace qor::sim
