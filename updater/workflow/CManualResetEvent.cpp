/*
 * Keeps a flag under a mutex and wakes waiters through a condition variable. The flag stays set
 * until Reset is called.
 */
#include "updater/workflow/CManualResetEvent.h"

void CManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_signalled = true;
  }
  // Notifying after the lock is released lets woken waiters take the lock at once.
  m_changed.notify_all();
}

void CManualResetEvent::Reset() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_signalled = false;
}

bool CManualResetEvent::WaitFor(std::chrono::nanoseconds limit) {
  std::unique_lock<std::mutex> guard(m_lock);
  // The predicate returns true at once if the event is already set, and it protects against
  // spurious wakeups.
  return m_changed.wait_for(guard, limit, [this] { return m_signalled; });
}
