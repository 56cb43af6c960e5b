/*
 * Wraps an eventfd as a wake-up any thread can give, and waits with ppoll on it together with the
 * transport's descriptors. After a wake-up the eventfd is drained so that the next wait blocks
 * again.
 */
#include "TransportWait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qor::sim {

CWakeEvent::CWakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeEvent::~CWakeEvent() {
  if (m_fd >= 0) ::close(m_fd);
}

void CWakeEvent::Signal() {
  if (m_fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void WaitForEvents(CWakeEvent& wake, pollfd* fds, nfds_t count, std::chrono::nanoseconds wait) {
  // A negative wait is clamped to zero, so ppoll only checks and returns. Example: 1.5 s becomes
  // {1, 500000000}.
  if (wait.count() < 0) wait = std::chrono::nanoseconds(0);
  const timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
  ::ppoll(fds, count, &ts, nullptr);
  if (fds[0].revents & POLLIN) {
    std::uint64_t value;
    // One read resets the counter to zero, however many Signal calls came before it.
    [[maybe_unused]] const ssize_t n = ::read(wake.m_fd, &value, sizeof value);
  }
}

}  // namespace qor::sim
