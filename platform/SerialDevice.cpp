/*
 * Drives a POSIX serial port in non-blocking mode and rebuilds the link's time-out rules in user
 * space. Open resolves the name, takes an exclusive lock and zeroes the stored time-outs.
 * SetLineSettings puts the terminal in raw mode with no minimum count. Read and Write then loop
 * over non-blocking calls, waiting in WaitReady until the count is done or a deadline derived from
 * the stored time-outs passes.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/Clock.h"

namespace qor::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct SpeedEntry {
  std::uint32_t baud;
  speed_t speed;
};

// The rates BaudToSpeed and SpeedToBaud know, searched linearly; a rate not listed cannot be set
// and reads back as 0.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// A time-out value of a given count of scaled milliseconds from `start`.
SteadyClock::time_point After(SteadyClock::time_point start, std::uint64_t ms) {
  // The product with TimeScale matches ScaledDuration, so a 100 ms total at scale 0.5 ends 50 ms
  // of real time after start.
  return start + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(ms) * 1e6 * TimeScale()));
}

// Waits until `fd` is ready for `events` or `until` passes (no limit when
// empty). Returns the poll revents, 0 on time-out, -1 on error.
int WaitReady(int fd, short events, std::optional<SteadyClock::time_point> until) {
  // The remaining time is recomputed on each turn, so a signal that interrupts ppoll neither
  // lengthens nor shortens the wait; a deadline already passed returns 0 without polling.
  for (;;) {
    timespec ts{};
    timespec* timeout = nullptr;
    if (until) {
      const auto left = *until - SteadyClock::now();
      if (left <= SteadyClock::duration::zero()) return 0;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      ts.tv_sec = static_cast<time_t>(ns / 1000000000);
      ts.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &ts;
    }
    pollfd p{fd, events, 0};
    const int rc = ppoll(&p, 1, timeout, nullptr);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (rc == 0) return 0;
    return p.revents;
  }
}

std::optional<SteadyClock::time_point> Earliest(std::optional<SteadyClock::time_point> a,
                                                std::optional<SteadyClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::string ResolvePortName(const std::string& name) {
  // Example: "COM3" uses QORCOM_COM3 when it is set, else /dev/ttyS2; "COM" alone is not longer
  // than three characters and is used as it stands.
  if (name.size() > 3 && name.compare(0, 3, "COM") == 0) {
    const std::string digits = name.substr(3);
    // A sign, a letter or more than six digits gives an empty name, so "COM-1" and "COM1a" denote
    // no port.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 6) {
      return {};
    }
    const long n = std::strtol(digits.c_str(), nullptr, 10);
    if (n < 1) return {};
    const std::string variable = "QORCOM_COM" + std::to_string(n);
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') return value;
    return "/dev/ttyS" + std::to_string(n - 1);
  }
  return name;
}

bool BaudToSpeed(std::uint32_t baud, unsigned* speed) {
  for (const auto& e : kSpeeds) {
    if (e.baud == baud) {
      *speed = e.speed;
      return true;
    }
  }
  return false;
}

bool SpeedToBaud(unsigned speed, std::uint32_t* baud) {
  for (const auto& e : kSpeeds) {
    if (e.speed == speed) {
      *baud = e.baud;
      return true;
    }
  }
  return false;
}

SerialDevice::~SerialDevice() { Close(); }

OpenResult SerialDevice::Open(const std::string& portName) {
  Close();
  const std::string path = ResolvePortName(portName);
  if (path.empty()) return OpenResult::NotFound;
  // O_NONBLOCK keeps open from waiting on the modem lines and makes later reads and writes return
  // at once; O_NOCTTY keeps the port from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? OpenResult::NotFound : OpenResult::Failed;
  // A serial port has one user at a time.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return OpenResult::Failed;
  }
  m_fd = fd;
  m_isTerminal = ::isatty(fd) == 1;
  // Fresh time-outs are all zero, so until SetTimeouts a read waits for its whole count.
  m_timeouts = SerialTimeouts{};
  return OpenResult::Ok;
}

void SerialDevice::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

bool SerialDevice::GetLineSettings(LineSettings* settings) const {
  termios tio{};
  if (m_fd < 0 || tcgetattr(m_fd, &tio) != 0) return false;
  LineSettings s;
  if (!SpeedToBaud(cfgetospeed(&tio), &s.baud)) s.baud = 0;
  switch (tio.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
  }
  s.parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even) : Parity::None;
  s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  s.hardwareFlowControl = (tio.c_cflag & CRTSCTS) != 0;
  s.softwareFlowControl = (tio.c_iflag & (IXON | IXOFF)) != 0;
  *settings = s;
  return true;
}

namespace {

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

}  // namespace

bool SerialDevice::SetLineSettings(const LineSettings& s) {
  termios tio{};
  if (m_fd < 0 || tcgetattr(m_fd, &tio) != 0) return false;
  unsigned speed = 0;
  // Checked first: kSizes below is indexed by dataBits - 5, which is only in range for 5 to 8.
  if (!BaudToSpeed(s.baud, &speed) || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2)) {
    return false;
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[s.dataBits - 5] | CREAD | CLOCAL;
  if (s.parity != Parity::None) tio.c_cflag |= PARENB | (s.parity == Parity::Odd ? PARODD : 0);
  if (s.stopBits == 2) tio.c_cflag |= CSTOPB;
  if (s.hardwareFlowControl) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (s.softwareFlowControl) tio.c_iflag |= IXON | IXOFF;
  // With VMIN and VTIME 0 the driver never holds a read back, so all waiting is done by Read's own
  // deadlines.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
    // A pseudo-terminal drops parity bits, and the C library then reports
    // EINVAL when the parity was all that changed: the rest was applied.
    if (errno != EINVAL || !IsPseudoTerminal(m_fd)) return false;
  }
  // tcsetattr succeeds when any one change was applied, so check the rate.
  // The format is not read back: a pseudo-terminal always reports 8 data
  // bits without parity, whatever was set.
  LineSettings applied;
  return GetLineSettings(&applied) && applied.baud == s.baud;
}

bool SerialDevice::GetTimeouts(SerialTimeouts* timeouts) const {
  if (m_fd < 0) return false;
  *timeouts = m_timeouts;
  return true;
}

bool SerialDevice::SetTimeouts(const SerialTimeouts& timeouts) {
  if (m_fd < 0) return false;
  m_timeouts = timeouts;
  return true;
}

SerialDevice::Wait SerialDevice::WaitForInput(const SerialDevice* const* devices, std::size_t count,
                                              std::uint32_t timeoutMs) {
  // At most 32 descriptors are polled; open devices beyond that many are not watched.
  pollfd fds[32];
  nfds_t used = 0;
  for (std::size_t i = 0; i < count && used < std::size(fds); ++i) {
    if (devices[i] != nullptr && devices[i]->m_fd >= 0) fds[used++] = {devices[i]->m_fd, POLLIN, 0};
  }
  if (used == 0) return Wait::kTimeout;
  // The scaled wait is rounded up to whole milliseconds and capped at 60000; for example, 500 ms
  // at scale 0.001 is 0.5 ms real, polled as 1 ms.
  const auto real = std::chrono::ceil<std::chrono::milliseconds>(ScaledDuration(timeoutMs));
  const int wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(real.count(), 60000));
  int n = 0;
  do {
    n = ::poll(fds, used, wait);
  } while (n < 0 && errno == EINTR);
  // Anything but a zero count, a poll error included, reports kInput, leaving the next read to
  // tell.
  return n == 0 ? Wait::kTimeout : Wait::kInput;
}

bool SerialDevice::Read(void* buffer, std::size_t length, std::size_t* got) {
  if (got) *got = 0;
  if (m_fd < 0) return false;
  if (length == 0) return true;
  auto* out = static_cast<unsigned char*>(buffer);
  const SerialTimeouts& t = m_timeouts;
  // kMaxDword as the interval only means immediate when both totals are 0; with a total set it
  // just means no interval.
  const bool immediate = t.readInterval == kMaxDword && t.readTotalConstant == 0 && t.readTotalMultiplier == 0;
  const bool useInterval = t.readInterval != 0 && t.readInterval != kMaxDword;
  // Worked case: multiplier 10, constant 100 and length 5 give a total of 150 scaled ms, counted
  // from the call's start.
  const std::uint64_t total = static_cast<std::uint64_t>(t.readTotalMultiplier) * length + t.readTotalConstant;

  const auto start = SteadyClock::now();
  std::optional<SteadyClock::time_point> totalDeadline;
  if (total != 0) totalDeadline = After(start, total);
  std::optional<SteadyClock::time_point> intervalDeadline;

  std::size_t count = 0;
  bool ok = true;
  bool hungUp = false;
  while (count < length) {
    const ssize_t n = ::read(m_fd, out + count, length - count);
    if (n > 0) {
      count += static_cast<std::size_t>(n);
      // Each arriving chunk restarts the interval deadline, so the interval only ends a read after
      // a gap with no bytes; before the first byte, only the total applies.
      if (useInterval) intervalDeadline = After(SteadyClock::now(), t.readInterval);
      continue;
    }
    // A terminal in raw mode without a minimum count reads 0 when nothing is
    // there; anything else that reads 0 has reached its end.
    const bool nothingYet = (n == 0 && m_isTerminal) || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    if (n < 0 && errno == EINTR) continue;
    // A device that reported a hang-up and still yields nothing has drained what it buffered, so
    // the read fails.
    if (!nothingYet || hungUp) {
      ok = false;  // end of file, I/O error or hang-up: the device is gone
      break;
    }
    if (immediate) break;
    // With neither deadline set, WaitReady waits without limit, so a read with no time-outs waits
    // for its whole count.
    const int ready = WaitReady(m_fd, POLLIN, Earliest(totalDeadline, intervalDeadline));
    if (ready == 0) break;  // time-out: a short read
    if (ready < 0) {
      ok = false;
      break;
    }
    // Bytes may still be buffered after a hang-up: read them first.
    if ((ready & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp = true;
  }
  if (got) *got = count;
  return ok;
}

bool SerialDevice::Write(const void* data, std::size_t length, std::size_t* written) {
  if (written) *written = 0;
  if (m_fd < 0) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  // The write total counts from the call's start; for example, multiplier 2, constant 50 and
  // length 100 allow 250 scaled ms, and 0 means no limit.
  const std::uint64_t total =
      static_cast<std::uint64_t>(m_timeouts.writeTotalMultiplier) * length + m_timeouts.writeTotalConstant;
  std::optional<SteadyClock::time_point> deadline;
  if (total != 0) deadline = After(SteadyClock::now(), total);

  std::size_t count = 0;
  bool ok = true;
  while (count < length) {
    const ssize_t n = ::write(m_fd, in + count, length - count);
    if (n > 0) {
      count += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the output buffer is full, so the code waits below for room; any other error
    // ends the write as failed.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      ok = false;
      break;
    }
    const int ready = WaitReady(m_fd, POLLOUT, deadline);
    if (ready == 0) break;  // gave up after the write time-out
    // Unlike Read, a hang-up seen while waiting for room fails the write at once.
    if (ready < 0 || (ready & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      ok = false;
      break;
    }
  }
  if (written) *written = count;
  return ok;
}

bool SerialDevice::SetBreak(bool on) {
  if (m_fd < 0) return false;
  // TIOCSBRK starts a break that lasts until TIOCCBRK ends it, so callers must pair the two.
  return ::ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK) == 0;
}

}  // namespace qor::platform
