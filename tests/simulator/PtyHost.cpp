/*
 * Implements the test host's end of the serial line: a file descriptor on the pseudo-terminal
 * slave, set raw through termios and read with poll. The constructor opens the path and applies
 * 19200 8N1, and SetLine may change the format at any time after that. ReadCount stops at a byte
 * count or an overall deadline, while ReadReply stops once the line has stayed quiet for a given
 * time; Ask is Send followed by ReadReply. Both reads record in m_lost whether read() ended with
 * end of file or an error.
 */
#include "PtyHost.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/WriteAll.h"

namespace qor::sim::test {

namespace {

// Maps a rate to its termios constant. Only the five rates the tests use are known, and any other
// rate throws invalid_argument.
speed_t Speed(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      throw std::invalid_argument("PtyHost: rate " + std::to_string(baud) + " not in the test table");
  }
}

// Gives the milliseconds left for poll, plus one, so that a partial millisecond cut off by the
// cast cannot end the wait early; for example, 0.4 ms left casts to 0 and returns 1. Once the
// deadline has passed it returns 0.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

PtyHost::PtyHost(const std::string& path) {
  m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On failure m_fd stays negative, which IsOpen reports, and SetLine is not attempted.
  if (m_fd < 0) return;
  SetLine(19200);
}

PtyHost::~PtyHost() {
  Close();
}

void PtyHost::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void PtyHost::SetLine(int baud, char parity, int stopBits, int dataBits) {
  termios t{};
  ::tcgetattr(m_fd, &t);
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, Speed(baud));
  ::cfsetospeed(&t, Speed(baud));
  // The size, parity, stop-bit and hardware flow bits are cleared first, so only what the
  // arguments set below remains. Any parity letter other than 'O' or 'E' means no parity.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CREAD | CLOCAL | (dataBits == 7 ? CS7 : CS8);
  if (parity == 'O') t.c_cflag |= PARENB | PARODD;
  if (parity == 'E') t.c_cflag |= PARENB;
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  ::tcsetattr(m_fd, TCSANOW, &t);
}

void PtyHost::Write(const std::string& bytes) {
  platform::WriteAll(m_fd, bytes.data(), bytes.size());
}

std::string PtyHost::ReadCount(std::size_t count, std::uint32_t timeoutMs) {
  m_lost = false;
  std::string out;
  const auto deadline = platform::DeadlineAfter(timeoutMs);
  while (out.size() < count) {
    pollfd p{m_fd, POLLIN, 0};
    const int remaining = RemainingMs(deadline);
    // A zero remaining time, or a poll that times out or fails, ends the read with whatever has
    // arrived so far.
    if (remaining == 0 || ::poll(&p, 1, remaining) <= 0) break;
    char buffer[4096];
    // Reading at most the bytes still missing leaves anything after them in the terminal for the
    // next call.
    const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) {
      m_lost = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string PtyHost::ReadReply(std::uint32_t quietMs) {
  m_lost = false;
  std::string out;
  for (;;) {
    pollfd p{m_fd, POLLIN, 0};
    // A fresh deadline is taken on each pass, so the quiet period restarts after every chunk, and
    // the reply ends only after quietMs with no byte.
    const int wait = RemainingMs(platform::DeadlineAfter(quietMs));
    if (::poll(&p, 1, wait) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    // poll also reports the descriptor readable on hang-up. read then returns 0 or -1, and the
    // line is marked lost.
    if (n <= 0) {
      m_lost = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string PtyHost::Ask(const std::string& command, std::uint32_t quietMs) {
  Send(command);
  return ReadReply(quietMs);
}

}  // namespace qor::sim::test
