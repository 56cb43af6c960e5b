#include "CHidTransport.h"

#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/usb/SimUsbProtocol.h"

namespace qor::sim {

namespace {

namespace usb = qor::platform::usb;

// HID reports of the remotes: 33 bytes, byte 2 the count, bytes 3.. the data.
constexpr std::size_t kHidReportSize = 33;
constexpr std::size_t kHidReportData = 30;
constexpr std::size_t kFormatReportSize = 6;

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

CHidTransport::CHidTransport(CRemote& remote, Options options)
    : CUsbTransport(remote, SecondConnection::kRefused), m_options(std::move(options)) {
  m_remote.SetLink(RemoteLink::kHid);
  m_path = m_options.simDir + "/" + usb::kSimHidFolder + "/" + Hex4(m_options.vendorId) + "-" +
           Hex4(m_options.productId) + "-" + m_options.index;
}

CHidTransport::~CHidTransport() {
  Stop();
}

std::string CHidTransport::PlugPaths(int device, std::vector<std::string>* paths) {
  if (m_options.simDir.empty())
    return "no folder for the simulated USB devices (set QORCOM_SIM_DIR or --usb-dir)";
  if (m_options.index.empty() || m_options.index.find('/') != std::string::npos) {
    return "bad HID device index '" + m_options.index + "'";
  }
  if (std::string error = MakeFolder(m_options.simDir + "/" + usb::kSimHidFolder, device); !error.empty())
    return error;
  *paths = {m_path};
  return "";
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

void CHidTransport::ConnectionsChanged() {
  // One socket, one user: the device is open while it has a connection.
  const auto socket = SocketOf(0, 0);
  const bool open = socket && m_sockets[*socket].connection >= 0;
  if (open == m_open) return;
  m_open = open;
  if (open) {
    Queue(*socket, std::string(1, static_cast<char>(usb::kSimHidOpenAccepted)));
    m_remote.HostOpened(BridgeSettings());
  } else {
    m_remote.HostClosed();
  }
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
