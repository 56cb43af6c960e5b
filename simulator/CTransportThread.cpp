/*
 * Starts a transport's thread with the remote's wake-ups routed to its wake event, and ends it by
 * flagging, waking and joining it before the tidy-up runs.
 */
#include "CTransportThread.h"

#include <utility>

namespace qor::sim {

void CTransportThread::Start(std::function<void()> run) {
  m_remote.SetWakeListener([this] { m_wake.Signal(); });
  m_thread = std::thread(std::move(run));
}

void CTransportThread::Stop(const std::function<void()>& tidy) {
  std::lock_guard lock(m_stopMutex);
  m_stop.store(true);
  m_wake.Signal();
  if (m_thread.joinable()) m_thread.join();
  m_remote.SetWakeListener(nullptr);
  tidy();
}

}  // namespace qor::sim
