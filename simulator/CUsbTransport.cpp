#include "CUsbTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "TransportWait.h"
#include "platform/Clock.h"

namespace qor::sim {

namespace {

// Longest wait of the thread between two looks at the remote (real time).
constexpr auto kLongestWait = std::chrono::milliseconds(50);
// Packets kept for a connection that takes none (a host that opened pipe "0"
// but not yet pipe "1"); older ones are dropped beyond this.
constexpr std::size_t kMaxQueuedPackets = 4096;
// Largest packet read from a host.
constexpr std::size_t kMaxPacket = 65536;

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// A listening SOCK_SEQPACKET socket at `path` (replacing a stale socket file),
// with SO_PASSCRED so that an empty packet can be told from a closed
// connection. Paths too long for a socket address are bound through their folder.
int Listen(const std::string& path, std::string* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + ": exists and is not a socket; not replaced";
      return -1;
    }
    ::unlink(path.c_str());
  }
  std::string name = path;
  int folder = -1;
  if (name.size() >= sizeof(sockaddr_un::sun_path)) {
    const auto slash = path.rfind('/');
    folder = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) name = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
  }
  if (name.size() >= sizeof(sockaddr_un::sun_path)) {
    if (folder >= 0) ::close(folder);
    *error = path + ": path too long for a socket";
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  const bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0 &&
                  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(fd, 8) == 0;
  if (!ok) *error = Errno(path);
  if (folder >= 0) ::close(folder);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

enum class ReadOutcome { kPacket, kNone, kClosed };

// One packet without waiting. An empty packet comes with credentials, the end
// of the connection without.
ReadOutcome ReadPacket(int fd, std::vector<std::uint8_t>& buffer, std::size_t* size) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  iovec part{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
  if (n < 0)
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? ReadOutcome::kNone
                                                                     : ReadOutcome::kClosed;
  if (n == 0 && message.msg_controllen == 0) return ReadOutcome::kClosed;
  *size = static_cast<std::size_t>(n);
  return ReadOutcome::kPacket;
}

}  // namespace

CUsbTransport::CUsbTransport(CRemote& remote) : m_remote(remote), m_thread(remote) {}

CUsbTransport::~CUsbTransport() {
  Stop();
}

std::string CUsbTransport::Start() {
  if (m_started || m_gone.load()) return "the device is already started";
  if (!m_thread.Wake().Valid()) return Errno("eventfd");
  if (std::string error = Plug(0); !error.empty()) return error;
  m_started = true;
  m_thread.Start([this] { Run(); });
  return "";
}

std::string CUsbTransport::Plug(int device) {
  if (std::string error = MakeFolders(device); !error.empty()) {
    Unplug(device);
    return error;
  }
  int role = 0;
  for (const std::string& path : SocketPaths(device)) {
    Socket socket;
    socket.path = path;
    socket.device = device;
    socket.role = role++;
    std::string error;
    socket.listener = Listen(path, &error);
    if (socket.listener < 0) {
      Unplug(device);
      return error;
    }
    m_sockets.push_back(std::move(socket));
  }
  return "";
}

void CUsbTransport::Unplug(int device) {
  // Unplugged before any host sees its connection end, so that a host that
  // notices the end finds no device any more.
  for (Socket& socket : m_sockets) {
    if (socket.device == device && socket.listener >= 0) ::unlink(socket.path.c_str());
  }
  for (const std::string& folder : m_madeFolders[device]) ::rmdir(folder.c_str());
  m_madeFolders.erase(device);
  for (Socket& socket : m_sockets) {
    if (socket.device != device) continue;
    if (socket.listener >= 0) ::close(socket.listener);
    if (socket.connection >= 0) ::close(socket.connection);
  }
  std::erase_if(m_sockets, [device](const Socket& socket) { return socket.device == device; });
  Unplugged();
}

void CUsbTransport::UnplugAll() {
  // The second device first: folders the first one made may hold the second one's.
  Unplug(1);
  Unplug(0);
}

bool CUsbTransport::Plugged(int device) const {
  return std::any_of(m_sockets.begin(), m_sockets.end(),
                     [device](const Socket& s) { return s.device == device; });
}

std::optional<std::size_t> CUsbTransport::SocketOf(int device, int role) const {
  for (std::size_t i = 0; i < m_sockets.size(); ++i) {
    if (m_sockets[i].device == device && m_sockets[i].role == role) return i;
  }
  return std::nullopt;
}

std::string CUsbTransport::MakeFolder(const std::string& path, int device) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Every folder made, innermost first, so that Stop removes only ours.
  std::vector<std::string> made;
  for (fs::path p(path); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    made.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path, ec)) return path + ": cannot make the folder: " + ec.message();
  auto& noted = m_madeFolders[device];
  noted.insert(noted.end(), made.begin(), made.end());
  return "";
}

void CUsbTransport::Stop() {
  m_thread.Stop([this] { Shutdown(); });
}

void CUsbTransport::Shutdown() {
  // Once only: the subclass's part of Unplug is gone by the base's destructor.
  if (m_shutDown) return;
  m_shutDown = true;
  m_gone.store(true);
  UnplugAll();
}

void CUsbTransport::Hangup(std::size_t index) {
  Socket& socket = m_sockets[index];
  if (socket.connection >= 0) ::close(socket.connection);
  socket.connection = -1;
  socket.outgoing.clear();
}

void CUsbTransport::Queue(std::size_t index, std::string packet) {
  Socket& socket = m_sockets[index];
  socket.outgoing.push_back(std::move(packet));
  while (socket.outgoing.size() > kMaxQueuedPackets) socket.outgoing.pop_front();
}

void CUsbTransport::Flush(Socket& socket) {
  while (socket.connection >= 0 && !socket.outgoing.empty()) {
    const std::string& packet = socket.outgoing.front();
    const ssize_t n = ::send(socket.connection, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;  // no room yet
      return;  // the host has gone; the read side notices and closes
    }
    socket.outgoing.pop_front();
  }
}

void CUsbTransport::Run() {
  std::vector<std::uint8_t> buffer(kMaxPacket);
  while (m_thread.KeepRunning()) {
    Service();
    for (Socket& socket : m_sockets) Flush(socket);

    std::vector<pollfd> fds{m_thread.Wake().Entry()};
    for (const Socket& socket : m_sockets) {
      fds.push_back({socket.listener, POLLIN, 0});
      const short events = static_cast<short>(POLLIN | (socket.outgoing.empty() ? 0 : POLLOUT));
      fds.push_back({socket.connection, socket.connection >= 0 ? events : short{0}, 0});
    }
    const auto wait =
        std::min({std::chrono::nanoseconds(platform::ScaledDuration(m_remote.MsUntilNextEvent(1000))),
                  std::chrono::nanoseconds(kLongestWait), ServiceDue()});
    WaitForEvents(m_thread.Wake(), fds.data(), fds.size(), wait);

    for (std::size_t i = 0; i < m_sockets.size(); ++i) {
      Socket& socket = m_sockets[i];
      // Input first: what a host sent just before it closed still counts.
      if (socket.connection >= 0 && fds[2 + 2 * i].revents != 0) {
        for (;;) {
          std::size_t size = 0;
          const ReadOutcome outcome = ReadPacket(socket.connection, buffer, &size);
          if (outcome == ReadOutcome::kNone) break;
          if (outcome == ReadOutcome::kClosed) {
            Hangup(i);
            Closed(i);
            break;
          }
          Packet(i, buffer.data(), size);
          if (socket.connection < 0) break;  // the event hung up
        }
      }
      if (fds[1 + 2 * i].revents & POLLIN) {
        for (;;) {
          const int fd = ::accept4(socket.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) break;
          if (socket.connection >= 0 && !NewerConnectionWins()) {
            ::close(fd);  // busy: refused without a word
            continue;
          }
          const bool replaced = socket.connection >= 0;
          Hangup(i);
          if (replaced) Closed(i);
          socket.connection = fd;
          Accepted(i);
        }
      }
    }
  }
  Shutdown();
}

}  // namespace qor::sim
