// The device side of the simulated USB back-end, for tests: a temporary
// QORCOM_SIM_DIR, pipe devices and HID devices that listen on their sockets
// and serve the host from a thread of their own. Their sockets are the
// simulated remote's device end (simulator/SimUsbDeviceEnd.h), not the
// library's socket code, so that they check the host against the socket
// protocol of simulator/README.md rather than against itself; what they do
// with the packets is scripted by the test.
//
//   SimUsbDir dir;                                     // QORCOM_SIM_DIR for this scope
//   SimPipePeer remote(dir.Path(), kPipeClassFirstGuid, "dev0");
//   auto pipe = OpenUsbPipe(PipeClass::First, "1");    // host side
//   remote.WaitConnected('1');
//   remote.SendTransfer("hello");                      // one transfer on "1"
//   auto got = remote.ReceiveTransfer();               // one transfer from "0"
//
//   SimHidPeer hid(dir.Path(), 0x1209, 0x7a10);        // hid/1209-7a10-0
//   auto device = OpenHidDevice(hid.Path());           // greeted, ours alone
//   hid.SendInputReport(report);                       // report id at byte 0
//   auto out = hid.ReceiveOutputReport();
//   auto feature = hid.ReceiveFeatureReport();         // acknowledged with FeatureStatus()
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simulator/SimUsbDeviceEnd.h"

// A temporary folder, set as QORCOM_SIM_DIR while the object lives.
class SimUsbDir {
 public:
  SimUsbDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qorsim-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("SimUsbDir: mkdtemp failed");
    m_path = pattern;
    if (const char* old = std::getenv("QORCOM_SIM_DIR")) m_previous = old;
    setenv("QORCOM_SIM_DIR", m_path.c_str(), 1);
  }
  ~SimUsbDir() {
    if (m_previous) {
      setenv("QORCOM_SIM_DIR", m_previous->c_str(), 1);
    } else {
      unsetenv("QORCOM_SIM_DIR");
    }
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  SimUsbDir(const SimUsbDir&) = delete;
  SimUsbDir& operator=(const SimUsbDir&) = delete;

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  std::optional<std::string> m_previous;
};

namespace simusb {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The device end's listening socket at `path`; throws when there is none.
inline int ListenAt(const std::string& path) {
  std::string error;
  const int fd = qor::sim::ListenForHosts(path, &error);
  if (fd < 0) throw std::runtime_error(error);
  return fd;
}

// One packet, nothing when none is waiting (*closed false) or the connection
// ended (*closed true).
inline std::optional<Bytes> ReadPacket(int fd, bool* closed) {
  Bytes buffer(65536);
  std::size_t size = 0;
  const qor::sim::PacketRead outcome = qor::sim::ReadPacket(fd, buffer.data(), buffer.size(), &size);
  *closed = outcome == qor::sim::PacketRead::kClosed;
  if (outcome != qor::sim::PacketRead::kPacket) return std::nullopt;
  buffer.resize(size);
  return buffer;
}

// A thread that accepts on tagged listening sockets and hands every event to
// the owner's handlers, with Mutex() held. Connections are closed only here;
// other threads end one with Hangup(), which the host sees at once.
class SocketLoop {
 public:
  struct Handlers {
    std::function<void(int tag, int fd)> accepted;
    std::function<void(int tag, int fd, Bytes packet)> packet;
    std::function<void(int tag, int fd)> closed;
  };

  explicit SocketLoop(Handlers handlers) : m_handlers(std::move(handlers)) {
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) throw std::runtime_error("eventfd failed");
  }
  ~SocketLoop() {
    Stop();
    for (const Entry& e : m_listeners) ::close(e.fd);
    for (const Entry& e : m_connections) ::close(e.fd);
    ::close(m_wake);
  }
  SocketLoop(const SocketLoop&) = delete;
  SocketLoop& operator=(const SocketLoop&) = delete;

  void Listen(int tag, const std::string& path) {
    const int fd = ListenAt(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.push_back({tag, fd});
    Wake();
  }
  void Start() {
    m_thread = std::thread([this] { Run(); });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
      Wake();
    }
    if (m_thread.joinable()) m_thread.join();
  }
  std::mutex& Mutex() { return m_mutex; }

  // With Mutex() held: the connection hangs up for the host; this loop closes it.
  static void Hangup(int fd) { ::shutdown(fd, SHUT_RDWR); }
  // With Mutex() held: listeners stop taking connections and are closed.
  void HangupListeners() {
    for (const Entry& e : m_listeners) ::shutdown(e.fd, SHUT_RDWR);
    Wake();
  }

 private:
  struct Entry {
    int tag;
    int fd;
  };

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      std::vector<pollfd> fds{{m_wake, POLLIN, 0}};
      const std::vector<Entry> listeners = m_listeners;
      const std::vector<Entry> connections = m_connections;
      for (const Entry& e : listeners) fds.push_back({e.fd, POLLIN, 0});
      for (const Entry& e : connections) fds.push_back({e.fd, POLLIN, 0});
      lock.unlock();
      ::poll(fds.data(), fds.size(), -1);
      lock.lock();
      if (fds[0].revents != 0) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(m_wake, &count, sizeof count);
      }
      for (std::size_t i = 0; i < listeners.size(); ++i) {
        const short events = fds[1 + i].revents;
        if (events == 0) continue;
        const Entry& e = listeners[i];
        if (events & (POLLHUP | POLLERR | POLLNVAL)) {
          Forget(m_listeners, e.fd);
          ::close(e.fd);
          continue;
        }
        const int fd = qor::sim::AcceptHost(e.fd);
        if (fd < 0) continue;
        m_connections.push_back({e.tag, fd});
        m_handlers.accepted(e.tag, fd);
      }
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (fds[1 + listeners.size() + i].revents == 0) continue;
        const Entry& e = connections[i];
        bool closed = false;
        while (auto packet = ReadPacket(e.fd, &closed)) m_handlers.packet(e.tag, e.fd, std::move(*packet));
        if (closed) {
          m_handlers.closed(e.tag, e.fd);
          Forget(m_connections, e.fd);
          ::close(e.fd);
        }
      }
    }
  }

  static void Forget(std::vector<Entry>& entries, int fd) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->fd == fd) {
        entries.erase(it);
        return;
      }
    }
  }

  Handlers m_handlers;
  std::mutex m_mutex;
  bool m_stop = false;
  int m_wake = -1;
  std::vector<Entry> m_listeners;
  std::vector<Entry> m_connections;
  std::thread m_thread;
};

// Sends one packet on a non-blocking connection, waiting up to `timeoutMs`
// real ms for room; `lock` (of the loop's mutex) is released while waiting.
inline bool SendOn(std::unique_lock<std::mutex>& lock, const int* fdSlot, const Bytes& packet,
                   int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (*fdSlot < 0) return false;
    const qor::sim::PacketSend sent = qor::sim::SendPacket(*fdSlot, packet.data(), packet.size());
    if (sent != qor::sim::PacketSend::kNoRoom) return sent == qor::sim::PacketSend::kSent;
    if (std::chrono::steady_clock::now() >= end) return false;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
}

}  // namespace simusb

// A pipe device of one interface class: sockets "0" and "1" in
// <sim dir>/<class id>/<device name>/. The newest connection on a pipe is the
// one served; an older one is hung up.
class SimPipePeer {
 public:
  SimPipePeer(const std::string& simDir, const std::string& classId, const std::string& deviceName)
      : m_loop({[this](int tag, int fd) { Accepted(tag, fd); },
                [this](int tag, int fd, simusb::Bytes packet) { Packet(tag, fd, std::move(packet)); },
                [this](int tag, int fd) { Closed(tag, fd); }}) {
    m_folder = simDir + "/" + classId + "/" + deviceName;
    std::filesystem::create_directories(m_folder);
    m_loop.Listen(0, m_folder + "/0");
    m_loop.Listen(1, m_folder + "/1");
    m_loop.Start();
  }
  ~SimPipePeer() { m_loop.Stop(); }

  const std::string& Folder() const { return m_folder; }

  // Waits up to `ms` real ms until the host has pipe '0' or '1' open.
  bool WaitConnected(char pipe, int ms = 5000) {
    std::unique_lock<std::mutex> lock(m_loop.Mutex());
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Slot(pipe) >= 0; });
  }
  // Connections accepted on a pipe so far.
  int Connections(char pipe) {
    std::lock_guard<std::mutex> lock(m_loop.Mutex());
    return m_accepted[pipe == '0' ? 0 : 1];
  }

  // One transfer to the host, on pipe "1".
  bool SendTransfer(const simusb::Bytes& bytes, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(m_loop.Mutex());
    return simusb::SendOn(lock, &m_connection[1], bytes, timeoutMs);
  }
  bool SendTransfer(const std::string& text) { return SendTransfer(simusb::ToBytes(text)); }

  // The next transfer the host wrote on pipe "0" (possibly empty); nothing
  // when none came within `ms` real ms.
  std::optional<simusb::Bytes> ReceiveTransfer(int ms = 5000) {
    std::unique_lock<std::mutex> lock(m_loop.Mutex());
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_received.empty(); })) {
      return std::nullopt;
    }
    simusb::Bytes first = std::move(m_received.front());
    m_received.pop_front();
    return first;
  }

  // The device vanishes for the pipes open now: the host's reads and writes
  // fail. The sockets stay, so the device can be opened again.
  void Disconnect() {
    std::lock_guard<std::mutex> lock(m_loop.Mutex());
    for (int& fd : m_connection) {
      if (fd >= 0) simusb::SocketLoop::Hangup(fd);
      fd = -1;
    }
  }
  // The device is unplugged: connections hang up, sockets disappear.
  void Remove() {
    std::lock_guard<std::mutex> lock(m_loop.Mutex());
    for (int& fd : m_connection) {
      if (fd >= 0) simusb::SocketLoop::Hangup(fd);
      fd = -1;
    }
    m_loop.HangupListeners();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

 private:
  int& Slot(char pipe) { return m_connection[pipe == '0' ? 0 : 1]; }

  void Accepted(int tag, int fd) {
    if (m_connection[tag] >= 0) simusb::SocketLoop::Hangup(m_connection[tag]);
    m_connection[tag] = fd;
    ++m_accepted[tag];
    m_changed.notify_all();
  }
  void Packet(int tag, int fd, simusb::Bytes packet) {
    if (tag != 0 || fd != m_connection[0]) return;  // nothing is sent to the host's reading pipe
    m_received.push_back(std::move(packet));
    m_changed.notify_all();
  }
  void Closed(int tag, int fd) {
    if (m_connection[tag] == fd) m_connection[tag] = -1;
    m_changed.notify_all();
  }

  std::string m_folder;
  std::condition_variable m_changed;
  int m_connection[2] = {-1, -1};
  int m_accepted[2] = {0, 0};
  std::deque<simusb::Bytes> m_received;
  simusb::SocketLoop m_loop;  // last: its thread stops before the members above go
};

// A HID device: socket <sim dir>/hid/<vid>-<pid>-<index> (lower-case hex).
// It greets the first connection with 0x80 and hangs up on any other while
// that one lasts; acknowledges each feature report with FeatureStatus().
class SimHidPeer {
 public:
  SimHidPeer(const std::string& simDir, std::uint16_t vendorId, std::uint16_t productId, int index = 0)
      : m_loop({[this](int, int fd) { Accepted(fd); },
                [this](int, int fd, simusb::Bytes packet) { Packet(fd, std::move(packet)); },
                [this](int, int fd) { Closed(fd); }}) {
    char name[32];
    std::snprintf(name, sizeof name, "%04x-%04x-%d", vendorId, productId, index);
    std::filesystem::create_directories(simDir + "/hid");
    m_path = simDir + "/hid/" + name;
    m_loop.Listen(0, m_path);
    m_loop.Start();
  }
  ~SimHidPeer() { m_loop.Stop(); }

  const std::string& Path() const { return m_path; }

  // Status byte of the feature acknowledgements (0: applied); nothing: no
  // acknowledgement at all.
  void SetFeatureStatus(std::optional<std::uint8_t> status) {
    std::lock_guard<std::mutex> lock(m_loop.Mutex());
    m_featureStatus = status;
  }
  // false: connections are accepted but never greeted.
  void SetGreeting(bool greet) {
    std::lock_guard<std::mutex> lock(m_loop.Mutex());
    m_greet = greet;
  }

  bool WaitConnected(int ms = 5000) {
    std::unique_lock<std::mutex> lock(m_loop.Mutex());
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_connection >= 0; });
  }
  int Refused() {
    std::lock_guard<std::mutex> lock(m_loop.Mutex());
    return m_refused;
  }

  // An input report (report id at byte 0) to the host.
  bool SendInputReport(const simusb::Bytes& report, int timeoutMs = 5000) {
    simusb::Bytes packet{0x81};
    packet.insert(packet.end(), report.begin(), report.end());
    return SendPacket(packet, timeoutMs);
  }
  // Any packet, as it stands.
  bool SendPacket(const simusb::Bytes& packet, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(m_loop.Mutex());
    return simusb::SendOn(lock, &m_connection, packet, timeoutMs);
  }

  std::optional<simusb::Bytes> ReceiveOutputReport(int ms = 5000) { return Next(m_outputs, ms); }
  std::optional<simusb::Bytes> ReceiveFeatureReport(int ms = 5000) { return Next(m_features, ms); }
  // Packets of any other type, or empty ones, received from the host.
  int UnexpectedPackets() {
    std::lock_guard<std::mutex> lock(m_loop.Mutex());
    return m_unexpected;
  }

  // The device vanishes for the host that has it open.
  void Disconnect() {
    std::lock_guard<std::mutex> lock(m_loop.Mutex());
    if (m_connection >= 0) simusb::SocketLoop::Hangup(m_connection);
    m_connection = -1;
  }

 private:
  void Accepted(int fd) {
    if (m_connection >= 0) {
      ++m_refused;
      simusb::SocketLoop::Hangup(fd);
      return;
    }
    m_connection = fd;
    if (m_greet) {
      const std::uint8_t accepted = 0x80;
      qor::sim::SendPacket(fd, &accepted, 1);
    }
    m_changed.notify_all();
  }
  void Packet(int fd, simusb::Bytes packet) {
    if (fd != m_connection) return;
    if (packet.size() >= 2 && packet[0] == 0x01) {
      m_outputs.emplace_back(packet.begin() + 1, packet.end());
    } else if (packet.size() >= 2 && packet[0] == 0x02) {
      m_features.emplace_back(packet.begin() + 1, packet.end());
      if (m_featureStatus) {
        const std::uint8_t ack[2] = {0x82, *m_featureStatus};
        qor::sim::SendPacket(fd, ack, sizeof ack);
      }
    } else {
      ++m_unexpected;
    }
    m_changed.notify_all();
  }
  void Closed(int fd) {
    if (fd == m_connection) m_connection = -1;
    m_changed.notify_all();
  }
  std::optional<simusb::Bytes> Next(std::deque<simusb::Bytes>& queue, int ms) {
    std::unique_lock<std::mutex> lock(m_loop.Mutex());
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queue.empty(); })) {
      return std::nullopt;
    }
    simusb::Bytes first = std::move(queue.front());
    queue.pop_front();
    return first;
  }

  std::string m_path;
  std::condition_variable m_changed;
  int m_connection = -1;
  int m_refused = 0;
  int m_unexpected = 0;
  bool m_greet = true;
  std::optional<std::uint8_t> m_featureStatus = std::uint8_t{0};
  std::deque<simusb::Bytes> m_outputs;
  std::deque<simusb::Bytes> m_features;
  simusb::SocketLoop m_loop;  // last: its thread stops before the members above go
};
