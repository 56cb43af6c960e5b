/*
 * Carries the link over HID reports. Open picks the first device that matches the vendor id and
 * one of the product ids, tried in order, sends it the line format and hands it to the embedded
 * receiver, whose thread fills the ring buffer. Read, ReadAvailable and Purge only empty that
 * ring, while Write sends 33-byte output reports straight to the device. Close joins the receive
 * thread before the device is let go.
 */
#include "library/link/CHidPort.h"

#include <algorithm>
#include <cstring>

#include "library/link/UsbDiscovery.h"
#include "library/link/UsbTimeout.h"
#include "platform/Clock.h"
#include "platform/UsbIds.h"

std::atomic<std::uint16_t> g_hidVendorId{qor::platform::kRemoteVendorId};
std::atomic<std::uint16_t> g_hidProductIds[2] = {qor::platform::kHidProductId1, qor::platform::kHidProductId2};

namespace {

constexpr int kReportSize = static_cast<int>(CHidReceiver::kReportSize);
constexpr int kReportData = CHidReceiver::kMaxReportData;

}  // namespace

CHidPort::~CHidPort() {
  if (IsOpen()) Close();
  m_portNumber = 0;
}

int CHidPort::CountDevices() {
  int count = 0;
  for (int i = 0; i < g_hidProductIdCount; ++i) count += CountHidDevices(g_hidVendorId, g_hidProductIds[i]);
  return count;
}

// A device found earlier is kept, and a running receiver means the format and time-out are not
// sent again. Open is true whenever a device is there, but the port number is remembered only when
// both format and time-out were set.
bool CHidPort::Open(int port, int timeoutMs, int baud) {
  if (!m_device) {
    for (int i = 0; i < g_hidProductIdCount && !m_device; ++i) {
      m_device = FindHidDevice(g_hidVendorId, g_hidProductIds[i]);
    }
  }
  if (!m_device) return false;
  // A device whose format cannot be set stays open without a receiver, so
  // its reads time out.
  if (!m_receiver.IsRunning() && SetUsbFormat(baud, 8, 0, 1) && SetTimeout(timeoutMs, nullptr)) {
    m_portNumber = port;
    m_receiver.Start(m_device);
  }
  return true;
}

bool CHidPort::Close() {
  if (!IsOpen()) return false;
  m_receiver.Stop();
  m_device.reset();
  return true;
}

bool CHidPort::SetTimeout(int timeout, int* previous) {
  if (!IsOpen()) return false;
  if (previous) *previous = m_timeoutMs;
  m_timeoutMs = UsbTimeoutMs(timeout);
  return true;
}

// Example: baud 19200 (0x4B00) with 8N1 gives bytes 0, 0x00, 0x4B, 0x00, 0x00 and format 0x03.
// Parity 1 adds 0x30, any other nonzero parity adds 0x10, and more than one stop bit adds 0x08.
void CHidPort::FormatReport(int baud, int dataBits, int parity, int stopBits, std::uint8_t report[6]) {
  const auto rate = static_cast<std::uint32_t>(baud);
  report[0] = 0;
  report[1] = static_cast<std::uint8_t>(rate);
  report[2] = static_cast<std::uint8_t>(rate >> 8);
  report[3] = static_cast<std::uint8_t>(rate >> 16);
  report[4] = static_cast<std::uint8_t>(rate >> 24);
  std::uint8_t format = static_cast<std::uint8_t>((dataBits - 5) & 0x07);
  if (parity != 0) format |= 0x10;
  if (parity == 1) format |= 0x20;
  if (stopBits > 1) format |= 0x08;
  report[5] = format;
}

bool CHidPort::SetUsbFormat(int baud, int dataBits, int parity, int stopBits) {
  if (!IsOpen()) return false;
  std::uint8_t report[6];
  FormatReport(baud, dataBits, parity, stopBits, report);
  return m_device->SetFeature(report, sizeof report);
}

bool CHidPort::Write(const void* data, int length, int* written) {
  if (written) *written = 0;
  if (!IsOpen() || length < 0 || (data == nullptr && length > 0)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Cleared once: bytes after a short piece's count keep the previous piece's.
  std::uint8_t report[kReportSize] = {};
  int total = 0;
  // Each report carries at most 30 bytes, so 65 bytes go as pieces of 30, 30 and 5. The loop stops
  // at the first report the device does not take whole, and `written` counts only whole pieces.
  while (total < length) {
    const int n = std::min(length - total, kReportData);
    report[2] = static_cast<std::uint8_t>(n);
    std::memcpy(report + 3, bytes + total, static_cast<std::size_t>(n));
    if (m_device->WriteReport(report, sizeof report, UsbWriteWaitMs(m_timeoutMs)) != kReportSize) break;
    total += n;
  }
  if (written) *written = total;
  return total == length;
}

bool CHidPort::Read(void* buffer, int length, int* got) {
  if (got) *got = 0;
  if (!IsOpen() || length < 0 || (buffer == nullptr && length > 0)) return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Polls the ring every 10 ms. With a 1000 ms time-out it gives up after 100 empty polls when
  // nothing came, and after 3 empty polls in a row once a byte came, since each byte resets the
  // count.
  const int limit = m_timeoutMs / 10;
  int count = 0;
  int idle = 0;
  while (count < length) {
    if (m_receiver.Pop(&out[count])) {
      ++count;
      idle = 0;
      continue;
    }
    qor::platform::SleepMs(10);
    ++idle;
    if ((count > 0 && idle > 2) || (count == 0 && idle > limit)) break;
  }
  if (got) *got = count;
  return count == length;
}

int CHidPort::ReadAvailable(void* buffer, int max) {
  if (!IsOpen() || max < 0 || (buffer == nullptr && max > 0)) return -1;
  auto* out = static_cast<std::uint8_t*>(buffer);
  int count = 0;
  while (count < max && m_receiver.Pop(&out[count])) ++count;
  return count;
}

bool CHidPort::Purge(int timeout) {
  int previous = 0;
  if (!IsOpen() || !SetTimeout(timeout, &previous)) return false;
  std::uint8_t scratch[128];
  int got = 0;
  const std::uint32_t start = qor::platform::TickCount();
  // Read is true only for a full 128 bytes, so draining ends at the first short read, or after
  // kPurgeLimitMs of steady input.
  while (Read(scratch, sizeof scratch, &got) && got > 0) {
    if (qor::platform::TickCount() - start > kPurgeLimitMs) break;
  }
  SetTimeout(previous, nullptr);
  return true;
}
