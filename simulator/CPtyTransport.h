// Carries a remote's UART over a pseudo-terminal: the host opens the slave
// side (/dev/pts/N, or a symlink to it) as its serial port; this transport
// keeps the master side and moves bytes between it and the remote.
//
// It reads back the line settings the host applied to the slave (rate, stop
// bits, and the parity bits a pseudo-terminal keeps) and hands them to the
// remote with every byte. While the host has the slave closed the master
// reports a hang-up: the transport then looks again every few milliseconds
// and drops what the remote sends, as a line with nobody listening would.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "CLineSettings.h"
#include "CRemote.h"
#include "CTransportThread.h"

namespace qor::sim {

struct PtyOptions {
  bool pace = false;     // send at the real line rate of the remote's UART (scaled time)
  std::string linkPath;  // when set, a symlink to the slave made at Start and removed at Stop
};

class CPtyTransport {
 public:
  using Options = PtyOptions;

  // `remote` must outlive the transport.
  explicit CPtyTransport(CRemote& remote, Options options = {});
  ~CPtyTransport();
  CPtyTransport(const CPtyTransport&) = delete;
  CPtyTransport& operator=(const CPtyTransport&) = delete;

  // Creates the pseudo-terminal (slave in raw mode), the symlink if asked,
  // and starts the thread. Returns an empty text, or what failed.
  std::string Start();

  // The slave's path, e.g. /dev/pts/3; empty before Start.
  std::string SlavePath() const;

  // The device vanishes: the master is closed (a host reading the slave gets
  // an error or end of file at once), the symlink removed, the thread ended.
  void Disconnect();
  // True once the device has vanished, by Disconnect or by the remote's own
  // "disconnect_on" fault.
  bool Disconnected() const { return m_gone.load(); }

  // Ends the thread and closes the master; the same as Disconnect.
  void Stop();

 private:
  void Run();
  void Shutdown();
  CLineSettings ReadHostSettings() const;

  CRemote& m_remote;
  const Options m_options;
  std::string m_slavePath;
  bool m_linkMade = false;
  int m_master = -1;
  CTransportThread m_thread;
  std::atomic<bool> m_gone{false};
};

}  // namespace qor::sim
