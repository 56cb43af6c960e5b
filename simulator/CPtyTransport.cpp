#include "CPtyTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "CInboundLine.h"
#include "TransportWait.h"
#include "platform/Clock.h"

namespace qor::sim {

namespace {

using Clock = std::chrono::steady_clock;

// While the host has the slave closed the master only reports a hang-up;
// look again this often (scaled milliseconds).
constexpr std::uint32_t kHangUpRecheckMs = 10;
// The longest wait between two looks at the host's line settings (real time).
constexpr auto kSettingsSampling = std::chrono::milliseconds(20);

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

CPtyTransport::CPtyTransport(CRemote& remote, Options options)
    : m_remote(remote), m_options(std::move(options)), m_thread(remote) {}

CPtyTransport::~CPtyTransport() {
  Stop();
}

std::string CPtyTransport::Start() {
  if (m_master >= 0 || m_gone.load()) return "the pseudo-terminal is already started";

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return Errno("posix_openpt");
  char name[256];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    const std::string error = Errno("preparing the pseudo-terminal");
    ::close(master);
    return error;
  }
  // Raw from the start, so the slave never echoes or rewrites line ends,
  // whatever the host sets or forgets to set. The rate is left at the
  // kernel's default: a host that does not set 19200 is not understood.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    const std::string error = Errno(std::string("opening ") + name);
    ::close(master);
    return error;
  }
  termios t{};
  const bool raw = ::tcgetattr(slave, &t) == 0 && (::cfmakeraw(&t), ::tcsetattr(slave, TCSANOW, &t) == 0);
  const std::string rawError = raw ? "" : Errno(std::string("setting ") + name + " to raw mode");
  ::close(slave);
  if (!raw || ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
    const std::string error = raw ? Errno("fcntl") : rawError;
    ::close(master);
    return error;
  }
  if (!m_thread.Wake().Valid()) {
    const std::string error = Errno("eventfd");
    ::close(master);
    return error;
  }

  if (!m_options.linkPath.empty()) {
    namespace fs = std::filesystem;
    const fs::path link(m_options.linkPath);
    std::error_code ec;
    const auto status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !fs::is_symlink(status)) {
      ::close(master);
      return m_options.linkPath + ": exists and is not a symlink; not replaced";
    }
    // Made beside the final name and renamed over it, so a reader never
    // sees the link missing or half made (a stale link of an earlier run is replaced).
    const fs::path temporary = link.string() + ".tmp" + std::to_string(::getpid());
    fs::remove(temporary, ec);
    fs::create_symlink(name, temporary, ec);
    if (!ec) fs::rename(temporary, link, ec);
    if (ec) {
      fs::remove(temporary, ec);
      ::close(master);
      return m_options.linkPath + ": cannot make the symlink: " + ec.message();
    }
    m_linkMade = true;
  }

  m_master = master;
  m_slavePath = name;
  m_thread.Start([this] { Run(); });
  return "";
}

std::string CPtyTransport::SlavePath() const {
  return m_slavePath;
}

void CPtyTransport::Disconnect() {
  Stop();
}

void CPtyTransport::Stop() {
  m_thread.Stop([this] { Shutdown(); });
}

void CPtyTransport::Shutdown() {
  if (m_master >= 0) {
    ::close(m_master);
    m_master = -1;
    m_gone.store(true);
  }
  if (m_linkMade) {
    // Only our own link goes; a link that now points elsewhere belongs to someone else.
    std::error_code ec;
    if (std::filesystem::read_symlink(m_options.linkPath, ec) == m_slavePath) {
      std::filesystem::remove(m_options.linkPath, ec);
    }
    m_linkMade = false;
  }
}

CLineSettings CPtyTransport::ReadHostSettings() const {
  // On Linux the master reports the slave's termios.
  termios t{};
  if (::tcgetattr(m_master, &t) != 0) return {};
  return CLineSettings::FromTermios(t);
}

void CPtyTransport::Run() {
  bool open = false;
  CLineSettings host;
  std::string pending;
  CInboundLine inbound;
  Clock::time_point nextSlot = Clock::now();
  std::uint8_t buffer[4096];

  while (m_thread.KeepRunning()) {
    pollfd probe{m_master, POLLIN, 0};
    ::poll(&probe, 1, 0);
    const bool hungUp = (probe.revents & POLLHUP) != 0;

    if (!hungUp && !open) {
      open = true;
      host = ReadHostSettings();
      m_remote.HostOpened(host);
    }
    if (open) {
      const CLineSettings seen = ReadHostSettings();
      if (seen != host) {
        host = seen;
        m_remote.HostSettings(host);
      }
    }
    // Read before looking at a hang-up: what the host wrote just before it
    // closed still reaches the remote.
    const auto charTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(
            m_remote.UartSettings().CharacterMicroseconds() * platform::TimeScale()));
    if (probe.revents & POLLIN) {
      const ssize_t n = ::read(m_master, buffer, sizeof buffer);
      if (n > 0) {
        host = ReadHostSettings();
        if (m_options.pace) {
          // The host's bytes reach the remote at the line rate too.
          inbound.Push(std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)),
                       charTime * n);
        } else {
          m_remote.Receive(buffer, static_cast<std::size_t>(n), host);
        }
      }
    }
    for (const std::string& piece : hungUp ? inbound.TakeAll() : inbound.TakeArrived(Clock::now())) {
      m_remote.Receive(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(), host);
    }
    if (hungUp && open) {
      open = false;
      pending.clear();
      m_remote.HostClosed();
    }

    const std::string out = m_remote.Poll(host);
    if (open && !out.empty()) {
      if (pending.empty()) nextSlot = std::max(nextSlot, Clock::now());
      pending += out;
    }

    // Send what may go now: all of it, or at the line rate when pacing.
    if (open && !pending.empty()) {
      std::size_t allowed = pending.size();
      const auto now = Clock::now();
      if (m_options.pace && charTime.count() > 0) {
        allowed = now < nextSlot ? 0 : static_cast<std::size_t>((now - nextSlot) / charTime) + 1;
        allowed = std::min(allowed, pending.size());
      }
      if (allowed > 0) {
        const ssize_t n = ::write(m_master, pending.data(), allowed);
        if (n > 0) {
          pending.erase(0, static_cast<std::size_t>(n));
          if (m_options.pace) nextSlot += charTime * n;
        }
      }
    }

    // Wait for input, room for output, the next due event or a wake-up.
    std::chrono::nanoseconds wait;
    pollfd fds[2] = {m_thread.Wake().Entry(), {m_master, 0, 0}};
    nfds_t count = 1;
    if (!open) {
      wait = std::max<std::chrono::nanoseconds>(platform::ScaledDuration(kHangUpRecheckMs),
                                                std::chrono::milliseconds(1));
    } else {
      wait = std::min<std::chrono::nanoseconds>(platform::ScaledDuration(m_remote.MsUntilNextEvent(1000)),
                                                kSettingsSampling);
      fds[1].events = POLLIN;
      if (!pending.empty()) {
        const auto now = Clock::now();
        if (m_options.pace && now < nextSlot) {
          wait = std::min<std::chrono::nanoseconds>(wait, nextSlot - now);
        } else {
          fds[1].events |= POLLOUT;
        }
      }
      count = 2;
    }
    if (const auto arrival = inbound.NextArrival()) {
      wait = std::min<std::chrono::nanoseconds>(
          wait, std::max<std::chrono::nanoseconds>(*arrival - Clock::now(), std::chrono::microseconds(50)));
    }
    WaitForEvents(m_thread.Wake(), fds, count, wait);
  }
  if (open) m_remote.HostClosed();
  Shutdown();
}

}  // namespace qor::sim
