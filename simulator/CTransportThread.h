// The thread a transport serves its remote from, and how it ends. The thread
// waits on its descriptors and on a wake-up that the remote gives when it has
// something new (output queued, timing changed) and that Stop gives to end
// it; every transport starts and stops its thread the same way.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "CRemote.h"
#include "TransportWait.h"

namespace qor::sim {

class CTransportThread {
 public:
  // `remote` must outlive the thread.
  explicit CTransportThread(CRemote& remote) : m_remote(remote) {}
  CTransportThread(const CTransportThread&) = delete;
  CTransportThread& operator=(const CTransportThread&) = delete;

  // The wake-up the thread waits on (first entry for WaitForEvents); it is
  // not Valid when the eventfd could not be made.
  CWakeEvent& Wake() { return m_wake; }

  // Runs `run` on the thread; from now on the remote's wake-ups wake it.
  void Start(std::function<void()> run);
  // Whether `run` goes on: Stop has not been asked, and the remote has not
  // left the line (its "disconnect_on" fault).
  bool KeepRunning() const { return !m_stop.load() && !m_remote.DisconnectRequested(); }
  // Ends the thread: asks it to stop, wakes it, waits for it to end and stops
  // the remote's wake-ups; then `tidy` runs. Any thread but this one's own;
  // calls may overlap (the later one waits), and a thread never started is
  // fine.
  void Stop(const std::function<void()>& tidy);

 private:
  CRemote& m_remote;
  CWakeEvent m_wake;
  std::thread m_thread;
  std::mutex m_stopMutex;
  std::atomic<bool> m_stop{false};
};

}  // namespace qor::sim
