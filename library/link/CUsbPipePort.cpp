#include "library/link/CUsbPipePort.h"

#include <algorithm>
#include <cstring>

#include "library/link/UsbDiscovery.h"
#include "library/link/UsbTimeout.h"

using qor::platform::kMaxPipeTransfer;
using qor::platform::TransferResult;

CUsbPipePort::CUsbPipePort(int interfaceSelector) : m_readBuffer{}, m_interfaceSelector(interfaceSelector) {}

CUsbPipePort::~CUsbPipePort() {
  if (IsOpen()) Close();
  m_portNumber = 0;
}

bool CUsbPipePort::Open(int port, int timeoutMs, int /*baud*/) {
  // The device classes never open an open link; keep it as it is.
  if (IsOpen()) return true;
  m_readPipe = OpenUsbPipe("1", m_interfaceSelector);
  if (!m_readPipe) return false;
  m_writePipe = OpenUsbPipe("0", m_interfaceSelector);
  if (!m_writePipe) {
    // Without pipe "0" the link counts as closed; do not keep pipe "1".
    m_readPipe.reset();
    return false;
  }
  if (SetTimeout(timeoutMs, nullptr)) m_portNumber = port;
  return true;
}

bool CUsbPipePort::Close() {
  if (!IsOpen()) return false;
  m_writePipe.reset();
  m_readPipe.reset();
  return true;
}

bool CUsbPipePort::SetTimeout(int timeout, int* previous) {
  if (!IsOpen()) return false;
  if (previous) *previous = m_timeoutMs;
  m_timeoutMs = UsbTimeoutMs(timeout);
  return true;
}

bool CUsbPipePort::Read(void* buffer, int length, int* got) {
  if (!IsOpen() || length < 0 || (buffer == nullptr && length > 0)) return false;
  const TransferResult result = m_readPipe->Read(m_readBuffer, kMaxPipeTransfer, UsbReadWaitMs(m_timeoutMs));
  const std::size_t transferred = result.status == TransferResult::Status::Failed ? 0 : result.count;
  const std::size_t count = std::min(transferred, static_cast<std::size_t>(length));
  if (count > 0) std::memcpy(buffer, m_readBuffer, count);
  if (count == 0 && length != 0) return false;
  if (got) *got = static_cast<int>(count);
  SetTimeout(100, nullptr);
  return true;
}

int CUsbPipePort::ReadByte() {
  unsigned char c = 0;
  int got = 0;
  if (!Read(&c, 1, &got) || got != 1) return -1;
  return c;
}

bool CUsbPipePort::Write(const void* data, int length, int* written) {
  if (!IsOpen() || length < 0 || (data == nullptr && length > 0)) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t total = 0;
  const std::size_t wanted = static_cast<std::size_t>(length);
  while (total < wanted) {
    const std::size_t piece = std::min(wanted - total, kMaxPipeTransfer);
    const TransferResult result = m_writePipe->Write(bytes + total, piece, UsbWriteWaitMs(m_timeoutMs));
    if (result.status != TransferResult::Status::Done || result.count != piece) break;
    total += piece;
  }
  if (written) *written = static_cast<int>(total);
  return total == wanted;
}

bool CUsbPipePort::Purge(int timeout) {
  int previous = 0;
  if (!IsOpen() || !SetTimeout(timeout, &previous)) return false;
  unsigned char scratch[128];
  Read(scratch, sizeof scratch, nullptr);
  SetTimeout(previous, nullptr);
  return true;
}
