// What the remote's USB transports share: the remote as a device of the
// simulated USB back-end, listening on Unix-domain SOCK_SEQPACKET sockets
// under a folder (QORCOM_SIM_DIR of the host), as README.md, section
// "Simulated USB back-end", describes. CPipeTransport (a device of the
// remote's own USB driver) and CHidTransport (a HID-to-UART bridge) say where
// their sockets go and what the packets mean; this class keeps the sockets,
// the thread and the packets waiting for room on a connection.
//
// A transport shows one device, or two at a time (device 0 and device 1, each
// with its sockets and the folders made for them); each can be unplugged and
// plugged again (at other places) while the thread runs. The sockets and the
// folders made are removed at Stop (a device unplugged).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CRemote.h"
#include "CTransportThread.h"

namespace qor::sim {

class CUsbTransport {
 public:
  virtual ~CUsbTransport();
  CUsbTransport(const CUsbTransport&) = delete;
  CUsbTransport& operator=(const CUsbTransport&) = delete;

  // Creates the sockets and starts the thread. Returns an empty text, or what failed.
  std::string Start();
  // The device is unplugged: connections closed, sockets removed, thread ended.
  void Stop();
  // True once the device is gone, by Stop or by the remote's "disconnect_on" fault.
  bool Disconnected() const { return m_gone.load(); }
  // Where the device appears (its folder, or its socket).
  virtual std::string Location() const = 0;

 protected:
  // What a second connection on a socket does: hang up the older one and take
  // its place (pipes), or be refused at once (a HID device serves one user at
  // a time).
  enum class SecondConnection { kReplacesFirst, kRefused };

  CUsbTransport(CRemote& remote, SecondConnection second);

  struct Socket {
    std::string path;
    int device = 0;  // whose socket: device 0 or 1
    int role = 0;    // its place in the paths of PlugPaths
    int listener = -1;
    int connection = -1;
    std::deque<std::string> outgoing;  // packets waiting for room
  };

  // Makes the folders `device` needs (through MakeFolder) and gives the paths
  // of its sockets, in the order of their roles. Returns an empty text, or
  // what is wrong.
  virtual std::string PlugPaths(int device, std::vector<std::string>* paths) = 0;

  // Makes the folders and the listening sockets of `device`. Returns an empty
  // text, or what failed (nothing of the device is left plugged then).
  std::string Plug(int device);
  // Closes the device's connections, removes its sockets and the folders made
  // for them, then tells the subclass (ConnectionsChanged).
  void Unplug(int device);
  void UnplugAll();
  bool Plugged(int device) const;
  // The socket of `device` at `role`, if plugged.
  std::optional<std::size_t> SocketOf(int device, int role) const;
  // Sends what waits for `socket` as far as the connection takes it.
  void Flush(Socket& socket);

  // Events of the thread.
  // A host took or let go of a connection, or a device went with its
  // connections: m_sockets tells which connections are open now.
  virtual void ConnectionsChanged() = 0;
  // A packet from the host on m_sockets[socket].
  virtual void Packet(std::size_t socket, const std::uint8_t* data, std::size_t size) = 0;
  // Moves the remote's due output into outgoing packets.
  virtual void Service() = 0;
  // How long the thread may wait before Service must run again (besides the
  // remote's own next event); none by default.
  virtual std::chrono::nanoseconds ServiceDue() const { return std::chrono::nanoseconds::max(); }

  // Helpers for the events.
  void Hangup(std::size_t socket);  // closes the connection and drops its packets
  void Queue(std::size_t socket, std::string packet);
  // Makes `path` with its missing parents, noted for removal when `device` is unplugged.
  std::string MakeFolder(const std::string& path, int device);

  CRemote& m_remote;
  std::vector<Socket> m_sockets;

 private:
  void Run();
  void Shutdown();

  const SecondConnection m_second;
  std::map<int, std::vector<std::string>> m_madeFolders;  // by device, innermost first

  CTransportThread m_thread;
  bool m_started = false;
  bool m_shutDown = false;
  std::atomic<bool> m_gone{false};
};

}  // namespace qor::sim
