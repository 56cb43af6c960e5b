#include "CUsbTransport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "SimUsbDeviceEnd.h"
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

}  // namespace

CUsbTransport::CUsbTransport(CRemote& remote, SecondConnection second)
    : m_remote(remote), m_second(second), m_thread(remote) {}

CUsbTransport::~CUsbTransport() {
  Stop();
}

std::string CUsbTransport::Start() {
  if (m_started || m_gone.load()) return "the device is already started";
  if (!m_thread.Wake().Valid()) return std::string("eventfd: ") + std::strerror(errno);
  if (std::string error = Plug(0); !error.empty()) return error;
  m_started = true;
  m_thread.Start([this] { Run(); });
  return "";
}

std::string CUsbTransport::Plug(int device) {
  std::vector<std::string> paths;
  if (std::string error = PlugPaths(device, &paths); !error.empty()) {
    Unplug(device);
    return error;
  }
  int role = 0;
  for (const std::string& path : paths) {
    Socket socket;
    socket.path = path;
    socket.device = device;
    socket.role = role++;
    std::string error;
    socket.listener = ListenForHosts(path, &error);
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
  ConnectionsChanged();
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
  // A packet without room yet waits; a host that has gone is noticed by the
  // read side, which closes.
  while (socket.connection >= 0 && !socket.outgoing.empty()) {
    const std::string& packet = socket.outgoing.front();
    if (SendPacket(socket.connection, packet.data(), packet.size()) != PacketSend::kSent) return;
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
          const PacketRead outcome = ReadPacket(socket.connection, buffer.data(), buffer.size(), &size);
          if (outcome == PacketRead::kNone) break;
          if (outcome == PacketRead::kClosed) {
            Hangup(i);
            ConnectionsChanged();
            break;
          }
          Packet(i, buffer.data(), size);
          if (socket.connection < 0) break;  // the event hung up
        }
      }
      if (fds[1 + 2 * i].revents & POLLIN) {
        for (;;) {
          const int fd = AcceptHost(socket.listener);
          if (fd < 0) break;
          if (socket.connection >= 0 && m_second == SecondConnection::kRefused) {
            ::close(fd);  // busy: refused without a word
            continue;
          }
          const bool replaced = socket.connection >= 0;
          Hangup(i);
          if (replaced) ConnectionsChanged();
          socket.connection = fd;
          ConnectionsChanged();
        }
      }
    }
  }
  Shutdown();
}

}  // namespace qor::sim
