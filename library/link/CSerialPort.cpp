#include "library/link/CSerialPort.h"

#include <cstdint>

#include "platform/Clock.h"

using qor::platform::kMaxDword;
using qor::platform::OpenResult;
using qor::platform::SerialTimeouts;

namespace {

// Windows reads a time-out of 0 as "no waiting" only for the interval.
std::uint32_t IntervalFor(int timeout) { return timeout == 0 ? kMaxDword : static_cast<std::uint32_t>(timeout); }

}  // namespace

CSerialPort::~CSerialPort() {
  if (IsOpen()) Close();
  m_portNumber = 0;
}

std::string CSerialPort::PortName(int port) { return "COM" + std::to_string(port); }

int CSerialPort::CountDevices() {
  for (int n = 1; n <= 15; ++n) {
    qor::platform::SerialDevice probe;
    // A port in use is present; only a missing one ends the scan.
    if (probe.Open(PortName(n)) == OpenResult::NotFound) return n - 1;
  }
  return 0;
}

bool CSerialPort::Open(int port, int timeoutMs, int baud) {
  if (IsOpen()) return true;
  if (m_device.Open(PortName(port)) != OpenResult::Ok) return false;
  // The name may lead anywhere (QORCOM_COM<n>); only a terminal is a serial
  // port. Anything else (a file, /dev/null) is closed again untouched rather
  // than written to and read from as if a remote were there.
  if (!m_device.IsTerminal()) {
    m_device.Close();
    return false;
  }

  qor::platform::LineSettings line;
  line.baud = static_cast<std::uint32_t>(baud);
  line.dataBits = 8;
  line.parity = qor::platform::Parity::None;
  line.stopBits = 1;
  const bool lineSet = m_device.SetLineSettings(line);

  SerialTimeouts timeouts;
  bool timeoutsSet = m_device.GetTimeouts(&timeouts);
  if (timeoutsSet) {
    timeouts.readInterval = IntervalFor(timeoutMs);
    timeouts.readTotalConstant = static_cast<std::uint32_t>(timeoutMs);
    timeouts.writeTotalConstant = static_cast<std::uint32_t>(timeoutMs);
    timeouts.readTotalMultiplier = 0;
    timeouts.writeTotalMultiplier = 0;
    timeoutsSet = m_device.SetTimeouts(timeouts);
  }
  if (lineSet && timeoutsSet) m_portNumber = port;
  // Reported open even when the configuration failed: the port stays open.
  return true;
}

bool CSerialPort::Close() {
  if (!IsOpen()) return false;
  m_device.Close();
  return true;
}

bool CSerialPort::SetTimeout(int timeout, int* previous) {
  if (!IsOpen()) return false;
  SerialTimeouts timeouts;
  if (!m_device.GetTimeouts(&timeouts)) return false;
  if (previous) *previous = static_cast<int>(timeouts.readTotalConstant);
  timeouts.readInterval = IntervalFor(timeout);
  timeouts.readTotalConstant = static_cast<std::uint32_t>(timeout);
  timeouts.writeTotalConstant = static_cast<std::uint32_t>(timeout);
  return m_device.SetTimeouts(timeouts);
}

bool CSerialPort::Purge(int timeout) {
  if (!IsOpen()) return false;
  int previous = 0;
  SetTimeout(timeout, &previous);
  unsigned char scratch[128];
  const std::uint32_t start = qor::platform::TickCount();
  for (;;) {
    std::size_t got = 0;
    m_device.Read(scratch, sizeof scratch, &got);
    if (got == 0) break;
    if (qor::platform::TickCount() - start > kPurgeLimitMs) break;
  }
  SetTimeout(previous, nullptr);
  return true;
}

bool CSerialPort::SendBreak(int ms) {
  if (!IsOpen()) return false;
  m_device.SetBreak(true);
  qor::platform::SleepMs(ms < 0 ? 0 : static_cast<std::uint32_t>(ms));
  m_device.SetBreak(false);
  return true;
}

bool CSerialPort::Read(void* buffer, int length, int* got) {
  if (got) *got = 0;
  if (!IsOpen() || length < 0 || (buffer == nullptr && length > 0)) return false;
  std::size_t count = 0;
  const bool ok = m_device.Read(buffer, static_cast<std::size_t>(length), &count);
  if (got) *got = static_cast<int>(count);
  return ok && count == static_cast<std::size_t>(length);
}

int CSerialPort::ReadAvailable(void* buffer, int max) {
  if (!IsOpen() || max < 0 || (buffer == nullptr && max > 0)) return -1;
  if (max == 0) return 0;
  SerialTimeouts saved;
  if (!m_device.GetTimeouts(&saved)) return -1;
  // These time-outs make a read return at once with what the driver holds.
  SerialTimeouts immediate = saved;
  immediate.readInterval = kMaxDword;
  immediate.readTotalConstant = 0;
  immediate.readTotalMultiplier = 0;
  m_device.SetTimeouts(immediate);
  std::size_t count = 0;
  const bool ok = m_device.Read(buffer, static_cast<std::size_t>(max), &count);
  m_device.SetTimeouts(saved);
  // Bytes read before a failure still count; the next call reports it.
  if (!ok && count == 0) return -1;
  return static_cast<int>(count);
}

bool CSerialPort::Write(const void* data, int length, int* written) {
  if (written) *written = 0;
  if (!IsOpen() || length < 0 || (data == nullptr && length > 0)) return false;
  std::size_t count = 0;
  const bool ok = m_device.Write(data, static_cast<std::size_t>(length), &count);
  if (written) *written = static_cast<int>(count);
  return ok && count == static_cast<std::size_t>(length);
}
