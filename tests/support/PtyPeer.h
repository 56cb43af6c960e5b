// The far end of a real pseudo-terminal, for tests that play the remote
// byte by byte: the code under test opens the slave through "COM<n>".
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/WriteAll.h"

class PtyPeer {
 public:
  // Creates the pseudo-terminal and points QORCOM_COM<port> at its slave.
  explicit PtyPeer(int port = 1) : m_port(port) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) throw std::runtime_error("no pty");
    m_slavePath = ptsname(m_master);
    termios tio{};
    tcgetattr(m_master, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_master, TCSANOW, &tio);
    // Holding the slave open keeps the master readable while the code under
    // test closes and reopens its port.
    m_slaveKeeper = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    setenv(("QORCOM_COM" + std::to_string(port)).c_str(), m_slavePath.c_str(), 1);
  }
  ~PtyPeer() {
    Close();
    unsetenv(("QORCOM_COM" + std::to_string(m_port)).c_str());
  }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& SlavePath() const { return m_slavePath; }
  int Port() const { return m_port; }

  void Write(const std::string& bytes) {
    if (qor::platform::WriteAll(m_master, bytes.data(), bytes.size()) != 0)
      throw std::runtime_error("pty write failed");
  }

  // Everything that arrives until nothing more comes for `quietMs` real ms
  // (or `maxMs` in all).
  std::string ReadFor(int quietMs, int maxMs = 5000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{m_master, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN)) break;
      char buf[4096];
      const ssize_t n = ::read(m_master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Reads until `count` bytes came or `maxMs` real ms passed.
  std::string ReadExactly(std::size_t count, int maxMs = 5000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (out.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{m_master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0 || !(p.revents & POLLIN)) break;
      char buf[4096];
      const ssize_t n = ::read(m_master, buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Bytes written to the slave that its reader has not taken yet.
  int SlaveHolds() const {
    int count = 0;
    if (m_slaveKeeper < 0 || ::ioctl(m_slaveKeeper, FIONREAD, &count) != 0) return -1;
    return count;
  }

  // Waits until the slave holds at least `count` bytes (they have crossed the
  // terminal and a read there finds them at once), or `maxMs` real ms.
  bool WaitSlaveHolds(int count, int maxMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (SlaveHolds() < count) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  speed_t SlaveSpeed() const {
    const termios tio = SlaveSettings();
    return cfgetospeed(&tio);
  }

  termios SlaveSettings() const {
    termios tio{};
    tcgetattr(m_master, &tio);
    return tio;
  }

  // The device goes away: both ends close.
  void Close() {
    if (m_slaveKeeper >= 0) ::close(m_slaveKeeper);
    if (m_master >= 0) ::close(m_master);
    m_slaveKeeper = m_master = -1;
  }

 private:
  int m_port;
  int m_master = -1;
  int m_slaveKeeper = -1;
  std::string m_slavePath;
};
