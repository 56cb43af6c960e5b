#include "CPipeTransport.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/UsbIds.h"

namespace qor::sim {

CPipeTransport::CPipeTransport(CRemote& remote, Options options)
    : CUsbTransport(remote, SecondConnection::kReplacesFirst), m_options(std::move(options)) {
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

std::string CPipeTransport::PlugPaths(int device, std::vector<std::string>* paths) {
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
  if (std::string error = MakeFolder(folder, device); !error.empty()) return error;
  *paths = {folder + "/0", folder + "/1"};
  return "";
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

void CPipeTransport::ConnectionsChanged() {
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

}  // namespace qor::sim
