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
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/UsbIds.h"
#include "platform/usb/SimUsbProtocol.h"

namespace qor::sim {

namespace {

namespace usb = qor::platform::usb;

// Longest wait of the thread between two looks at the remote (real time).
constexpr auto kLongestWait = std::chrono::milliseconds(50);
// Packets kept for a connection that takes none (a host that opened pipe "0"
// but not yet pipe "1"); older ones are dropped beyond this.
constexpr std::size_t kMaxQueuedPackets = 4096;
// Largest packet read from a host.
constexpr std::size_t kMaxPacket = 65536;

// HID reports of the remotes: 33 bytes, byte 2 the count, bytes 3.. the data.
constexpr std::size_t kHidReportSize = 33;
constexpr std::size_t kHidReportData = 30;
constexpr std::size_t kFormatReportSize = 6;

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

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// CUsbTransport

CUsbTransport::CUsbTransport(CRemote& remote) : m_remote(remote) {}

CUsbTransport::~CUsbTransport() {
  Stop();
}

std::string CUsbTransport::Start() {
  if (m_started || m_gone.load()) return "the device is already started";
  if (!m_wake.Valid()) return Errno("eventfd");
  if (std::string error = Plug(0); !error.empty()) return error;
  m_started = true;
  m_remote.SetWakeListener([this] { m_wake.Signal(); });
  m_thread = std::thread(&CUsbTransport::Run, this);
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
  std::lock_guard lock(m_stopMutex);
  m_stop.store(true);
  m_wake.Signal();
  if (m_thread.joinable()) m_thread.join();
  m_remote.SetWakeListener(nullptr);
  Shutdown();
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
  while (!m_stop.load() && !m_remote.DisconnectRequested()) {
    Service();
    for (Socket& socket : m_sockets) Flush(socket);

    std::vector<pollfd> fds{m_wake.Entry()};
    for (const Socket& socket : m_sockets) {
      fds.push_back({socket.listener, POLLIN, 0});
      const short events = static_cast<short>(POLLIN | (socket.outgoing.empty() ? 0 : POLLOUT));
      fds.push_back({socket.connection, socket.connection >= 0 ? events : short{0}, 0});
    }
    const auto wait =
        std::min({std::chrono::nanoseconds(platform::ScaledDuration(m_remote.MsUntilNextEvent(1000))),
                  std::chrono::nanoseconds(kLongestWait), ServiceDue()});
    WaitForEvents(m_wake, fds.data(), fds.size(), wait);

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

// ---------------------------------------------------------------------------
// CPipeTransport

CPipeTransport::CPipeTransport(CRemote& remote, Options options)
    : CUsbTransport(remote), m_options(std::move(options)) {
  m_remote.SetLink(RemoteLink::kPipe);
  m_pluggedStarts = m_remote.ProgramStarts();
  m_folders[0] = FolderFor(m_remote.Program());
}

CPipeTransport::~CPipeTransport() {
  Stop();
}

std::string CPipeTransport::Location() const {
  std::lock_guard lock(m_folderMutex);
  return m_folders[m_active];
}

std::string CPipeTransport::FolderFor(RemoteProgram program) const {
  bool second = m_options.secondClass;
  if (program == RemoteProgram::kBootLoader) second = m_remote.Profile().boot.deviceType == 6;
  return m_options.simDir + "/" + (second ? platform::kPipeClassSecondGuid : platform::kPipeClassFirstGuid) +
         "/" + m_options.deviceName;
}

std::vector<std::string> CPipeTransport::SocketPaths(int device) const {
  std::lock_guard lock(m_folderMutex);
  const std::string& folder = m_folders[device];
  return {folder + "/0", folder + "/1"};
}

std::string CPipeTransport::MakeFolders(int device) {
  if (m_options.simDir.empty())
    return "no folder for the simulated USB devices (set QORCOM_SIM_DIR or --usb-dir)";
  if (m_options.deviceName.empty() || m_options.deviceName.find('/') != std::string::npos ||
      m_options.deviceName == "." || m_options.deviceName == "..") {
    return "bad device name '" + m_options.deviceName + "'";
  }
  std::string folder;
  {
    std::lock_guard lock(m_folderMutex);
    folder = m_folders[device];
  }
  return MakeFolder(folder, device);
}

void CPipeTransport::UpdateOpen() {
  // The host has the line open when it holds a pipe of the device the running program speaks on.
  const auto in = SocketOf(m_active, 0);
  const auto out = SocketOf(m_active, 1);
  const bool open = (in && m_sockets[*in].connection >= 0) || (out && m_sockets[*out].connection >= 0);
  if (open == m_open) return;
  m_open = open;
  if (open) {
    m_remote.HostOpened(m_remote.UartSettings());
  } else {
    if (out) m_sockets[*out].outgoing.clear();
    m_paced.clear();
    m_remote.HostClosed();
  }
}

void CPipeTransport::QueueToHost(std::string transfer) {
  if (const auto out = SocketOf(m_active, 1)) Queue(*out, std::move(transfer));
}

void CPipeTransport::Accepted(std::size_t) {
  UpdateOpen();
}

void CPipeTransport::Closed(std::size_t) {
  UpdateOpen();
}

void CPipeTransport::Unplugged() {
  UpdateOpen();
}

void CPipeTransport::Packet(std::size_t socket, const std::uint8_t* data, std::size_t size) {
  // Pipe "0" carries the host's transfers; the host sends nothing on "1". A
  // parked application hears nothing on its device.
  if (m_sockets[socket].role != 0 || m_sockets[socket].device != m_active) return;
  // No UART in between: the host is always understood.
  if (m_options.pace) {
    m_inbound.Push(std::string(reinterpret_cast<const char*>(data), size), BusTime(size));
  } else {
    m_remote.Receive(data, size, m_remote.UartSettings());
  }
}

std::chrono::steady_clock::duration CPipeTransport::BusTime(std::size_t bytes) {
  // Full-speed bulk: packets of 64 bytes, at most 19 of them a millisecond.
  const std::size_t packets = std::max<std::size_t>(1, (bytes + kBulkPacket - 1) / kBulkPacket);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      platform::ScaledDuration(1) * static_cast<double>(packets) / static_cast<double>(kBulkPacketsPerMs));
}

void CPipeTransport::ReleasePaced(bool all) {
  const auto now = std::chrono::steady_clock::now();
  while (!m_paced.empty() && (all || m_paced.front().ready <= now)) {
    QueueToHost(std::move(m_paced.front().bytes));
    m_paced.pop_front();
  }
}

void CPipeTransport::FollowSwitch() {
  using Clock = std::chrono::steady_clock;
  const RemoteProgram program = m_remote.Program();
  const bool parked = program == RemoteProgram::kBootLoader && m_remote.Parked();
  // What the old program sent leaves first.
  ReleasePaced(true);
  if (const auto out = SocketOf(m_active, 1)) Flush(m_sockets[*out]);
  if (parked && !m_parkedRun && m_active == 0 && Plugged(0)) {
    // The parked application stays on the bus.
    m_parkedRun = true;
    const std::string bootFolder = FolderFor(RemoteProgram::kBootLoader);
    if (bootFolder != m_folders[0]) {
      // Its boot loader's device comes next to it (plugged below).
      std::lock_guard lock(m_folderMutex);
      m_folders[1] = bootFolder;
      m_active = 1;
    }
  } else if (m_parkedRun && program == RemoteProgram::kApplication && Plugged(0)) {
    // The application resumes on its device; the boot loader's device leaves.
    m_parkedRun = false;
    if (m_active == 1) {
      Unplug(1);
      std::lock_guard lock(m_folderMutex);
      m_active = 0;
    }
  } else {
    // The remote has reset into another program: it leaves the bus with what
    // it had sent, and comes back as the other program's device.
    m_parkedRun = false;
    UnplugAll();
    {
      std::lock_guard lock(m_folderMutex);
      m_active = 0;
    }
    m_plugAt = Clock::now() + platform::ScaledDuration(kReenumerateMs);
  }
  UpdateOpen();
}

void CPipeTransport::Service() {
  using Clock = std::chrono::steady_clock;
  const int starts = m_remote.ProgramStarts();
  if (starts != m_pluggedStarts) {
    m_pluggedStarts = starts;
    FollowSwitch();
  }
  if (!Plugged(0) && Clock::now() >= m_plugAt) {
    {
      std::lock_guard lock(m_folderMutex);
      m_folders[0] = FolderFor(m_remote.Program());
    }
    // A failure (a plain file in the way) leaves the device away; it is tried again.
    if (!Plug(0).empty()) m_plugAt = Clock::now() + platform::ScaledDuration(kReenumerateMs);
  }
  if (m_active == 1 && !Plugged(1) && Clock::now() >= m_plugAt) {
    if (!Plug(1).empty()) m_plugAt = Clock::now() + platform::ScaledDuration(kReenumerateMs);
  }
  const CLineSettings uart = m_remote.UartSettings();
  for (const std::string& heard : m_inbound.TakeArrived(Clock::now())) {
    m_remote.Receive(reinterpret_cast<const std::uint8_t*>(heard.data()), heard.size(), uart);
  }
  for (std::string& piece : m_remote.PollPieces(uart)) {
    if (!m_open) continue;  // nobody has the device open: lost
    for (std::size_t at = 0; at < piece.size(); at += kMaxTransfer) {
      std::string transfer = piece.substr(at, kMaxTransfer);
      if (!m_options.pace) {
        QueueToHost(std::move(transfer));
        continue;
      }
      // Each transfer takes its packets' time on the bus, after the one before it.
      const auto busTime = BusTime(transfer.size());
      const Clock::time_point start =
          m_paced.empty() ? Clock::now() : std::max(Clock::now(), m_paced.back().ready);
      m_paced.push_back({start + busTime, std::move(transfer)});
    }
  }
  ReleasePaced(false);
}

std::chrono::nanoseconds CPipeTransport::ServiceDue() const {
  const auto now = std::chrono::steady_clock::now();
  auto due = std::chrono::nanoseconds::max();
  if (!m_paced.empty())
    due = std::max<std::chrono::nanoseconds>(m_paced.front().ready - now, std::chrono::microseconds(100));
  if (const auto arrival = m_inbound.NextArrival())
    due = std::min(due, std::max<std::chrono::nanoseconds>(*arrival - now, std::chrono::microseconds(50)));
  if (!Plugged(0) || (m_active == 1 && !Plugged(1)))
    due = std::min(due, std::max<std::chrono::nanoseconds>(m_plugAt - now, std::chrono::milliseconds(1)));
  return due;
}

// ---------------------------------------------------------------------------
// CHidTransport

CHidTransport::CHidTransport(CRemote& remote, Options options)
    : CUsbTransport(remote), m_options(std::move(options)) {
  m_remote.SetLink(RemoteLink::kHid);
  m_path = m_options.simDir + "/" + usb::kSimHidFolder + "/" + Hex4(m_options.vendorId) + "-" +
           Hex4(m_options.productId) + "-" + m_options.index;
}

CHidTransport::~CHidTransport() {
  Stop();
}

std::vector<std::string> CHidTransport::SocketPaths(int) const {
  return {m_path};
}

std::string CHidTransport::MakeFolders(int device) {
  if (m_options.simDir.empty())
    return "no folder for the simulated USB devices (set QORCOM_SIM_DIR or --usb-dir)";
  if (m_options.index.empty() || m_options.index.find('/') != std::string::npos) {
    return "bad HID device index '" + m_options.index + "'";
  }
  return MakeFolder(m_options.simDir + "/" + usb::kSimHidFolder, device);
}

CLineSettings CHidTransport::BridgeSettings() const {
  std::lock_guard lock(m_bridgeMutex);
  return m_bridge;
}

bool CHidTransport::DecodeFormatReport(const std::uint8_t* report, std::size_t size,
                                       CLineSettings* settings) {
  if (size != kFormatReportSize || report[0] != 0) return false;
  const std::uint32_t rate =
      report[1] | (report[2] << 8) | (report[3] << 16) | (static_cast<std::uint32_t>(report[4]) << 24);
  const std::uint8_t format = report[5];
  if (rate == 0 || rate > 100000000 || (format & ~0x3F) != 0 || (format & 0x07) > 3) return false;
  CLineSettings s;
  s.baud = static_cast<int>(rate);
  s.dataBits = (format & 0x07) + 5;
  s.parity = (format & 0x10) == 0   ? CLineSettings::Parity::kNone
             : (format & 0x20) != 0 ? CLineSettings::Parity::kOdd
                                    : CLineSettings::Parity::kEven;
  s.stopBits = (format & 0x08) != 0 ? 2 : 1;
  *settings = s;
  return true;
}

void CHidTransport::Accepted(std::size_t socket) {
  Queue(socket, std::string(1, static_cast<char>(usb::kSimHidOpenAccepted)));
  m_open = true;
  m_remote.HostOpened(BridgeSettings());
}

void CHidTransport::Closed(std::size_t) {
  if (!m_open) return;
  m_open = false;
  m_remote.HostClosed();
}

void CHidTransport::Unplugged() {
  Closed(0);
}

void CHidTransport::Packet(std::size_t socket, const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;  // empty packets and types without a report are ignored
  const std::uint8_t* report = data + 1;
  const std::size_t length = size - 1;
  if (data[0] == usb::kSimHidOutputReport) {
    // Byte 2 counts the data bytes; a count beyond the report is cut to it.
    if (length < 3 || report[0] != 0) return;
    const std::size_t count = std::min<std::size_t>({report[2], kHidReportData, length - 3});
    if (count == 0) return;
    if (m_options.pace) {
      // The bridge's UART takes the bytes on to the remote at its line rate.
      const auto charTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double, std::micro>(BridgeSettings().CharacterMicroseconds() *
                                                    platform::TimeScale()));
      m_inbound.Push(std::string(reinterpret_cast<const char*>(report + 3), count),
                     charTime * static_cast<long>(count));
    } else {
      m_remote.Receive(report + 3, count, BridgeSettings());
    }
  } else if (data[0] == usb::kSimHidFeatureReport) {
    CLineSettings settings;
    const bool applied = DecodeFormatReport(report, length, &settings);
    if (applied) {
      {
        std::lock_guard lock(m_bridgeMutex);
        m_bridge = settings;
      }
      m_remote.HostSettings(settings);
    }
    std::string ack(1, static_cast<char>(usb::kSimHidFeatureAck));
    ack += static_cast<char>(applied ? 0 : 1);
    Queue(socket, std::move(ack));
  }
}

void CHidTransport::Service() {
  // The bridge's UART hears the remote at the bridge's format; Poll garbles
  // what a differing format would make of it. A UART is a stream of bytes:
  // the reports carry it in pieces of up to 30 bytes.
  for (const std::string& heard : m_inbound.TakeArrived(std::chrono::steady_clock::now())) {
    m_remote.Receive(reinterpret_cast<const std::uint8_t*>(heard.data()), heard.size(), BridgeSettings());
  }
  std::string bytes = m_remote.Poll(BridgeSettings());
  if (!m_open) {
    m_paced.clear();
    return;
  }
  if (m_options.pace) {
    // Held back until each byte's line time has passed.
    const auto now = std::chrono::steady_clock::now();
    if (m_paced.empty()) m_nextSlot = std::max(m_nextSlot, now);
    m_paced += bytes;
    const auto charTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::micro>(m_remote.UartSettings().CharacterMicroseconds() *
                                                  platform::TimeScale()));
    std::size_t due = m_paced.size();
    if (charTime.count() > 0) {
      due = now < m_nextSlot ? 0 : static_cast<std::size_t>((now - m_nextSlot) / charTime) + 1;
      due = std::min(due, m_paced.size());
      m_nextSlot += charTime * static_cast<long>(due);
    }
    bytes = m_paced.substr(0, due);
    m_paced.erase(0, due);
  }
  const auto now = std::chrono::steady_clock::now();
  // A quiet bridge still reports, with no data, so that its host can tell a
  // quiet remote from one that is gone.
  if (bytes.empty() && now >= m_lastReport + platform::ScaledDuration(kKeepAliveMs)) {
    std::string packet(1 + kHidReportSize, '\0');
    packet[0] = static_cast<char>(usb::kSimHidInputReport);
    Queue(0, std::move(packet));
    m_lastReport = now;
  }
  for (std::size_t at = 0; at < bytes.size(); at += kHidReportData) {
    const std::size_t n = std::min(kHidReportData, bytes.size() - at);
    std::string packet(1 + kHidReportSize, '\0');
    packet[0] = static_cast<char>(usb::kSimHidInputReport);
    packet[3] = static_cast<char>(n);
    bytes.copy(packet.data() + 4, n, at);
    Queue(0, std::move(packet));
    m_lastReport = now;
  }
}

std::chrono::nanoseconds CHidTransport::ServiceDue() const {
  const auto now = std::chrono::steady_clock::now();
  std::chrono::nanoseconds due = std::chrono::nanoseconds::max();
  if (m_open) {
    due = std::max<std::chrono::nanoseconds>(m_lastReport + platform::ScaledDuration(kKeepAliveMs) - now,
                                             std::chrono::milliseconds(1));
  }
  if (const auto arrival = m_inbound.NextArrival())
    due = std::min(due, std::max<std::chrono::nanoseconds>(*arrival - now, std::chrono::microseconds(50)));
  if (m_paced.empty()) return due;
  return std::min(due, std::max<std::chrono::nanoseconds>(m_nextSlot - now, std::chrono::milliseconds(1)));
}

}  // namespace qor::sim
