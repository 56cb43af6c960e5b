/*
 * Talks to the device over two USB pipes, "1" for reading and "0" for writing, both opened with
 * the interface selector given at construction. A read fetches one transfer into m_readBuffer and
 * hands it out from the held range m_heldBegin..m_heldEnd, so later reads and ReadAvailable drain
 * that range before FetchTransfer asks for another. Writes go out in pieces of at most
 * kMaxPipeTransfer.
 */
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
  DropHeldInput();
  return true;
}

bool CUsbPipePort::SetTimeout(int timeout, int* previous) {
  if (!IsOpen()) return false;
  if (previous) *previous = m_timeoutMs;
  m_timeoutMs = UsbTimeoutMs(timeout);
  return true;
}

bool CUsbPipePort::Read(void* buffer, int length, int* got) {
  if (got) *got = 0;
  if (!IsOpen() || length < 0 || (buffer == nullptr && length > 0)) return false;
  if (length == 0) return true;
  // If the fetch fails or times out empty, nothing is held and the read is false.
  if (m_heldBegin == m_heldEnd) FetchTransfer(UsbReadWaitMs(m_timeoutMs));
  const int count = TakeHeld(buffer, length);
  if (got) *got = count;
  if (count == 0) return false;
  // Once bytes came, the time-out becomes UsbTimeoutMs(100) and stays so until set again, so the
  // reads that follow in the same reply wait on that value.
  SetTimeout(100, nullptr);
  return true;
}

int CUsbPipePort::ReadAvailable(void* buffer, int max) {
  if (!IsOpen() || max < 0 || (buffer == nullptr && max > 0)) return -1;
  if (max == 0) return 0;
  if (m_heldBegin == m_heldEnd && !FetchTransfer(0)) return -1;
  return TakeHeld(buffer, max);
}

int CUsbPipePort::TakeHeld(void* buffer, int length) {
  // Example: with 64 bytes held and length 20, 20 are copied and the next call starts at byte 20.
  const std::size_t count = std::min(m_heldEnd - m_heldBegin, static_cast<std::size_t>(length));
  if (count > 0) std::memcpy(buffer, m_readBuffer + m_heldBegin, count);
  m_heldBegin += count;
  return static_cast<int>(count);
}

bool CUsbPipePort::FetchTransfer(std::uint32_t waitMs) {
  // The held range is emptied before the new transfer overwrites the buffer.
  DropHeldInput();
  const TransferResult result = m_readPipe->Read(m_readBuffer, kMaxPipeTransfer, waitMs);
  if (result.status == TransferResult::Status::Failed) return false;
  // A transfer cut short by the time-out still delivers what it carried.
  m_heldEnd = std::min(result.count, kMaxPipeTransfer);
  return true;
}

bool CUsbPipePort::Write(const void* data, int length, int* written) {
  if (written) *written = 0;
  if (!IsOpen() || length < 0 || (data == nullptr && length > 0)) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t total = 0;
  const std::size_t wanted = static_cast<std::size_t>(length);
  while (total < wanted) {
    const std::size_t piece = std::min(wanted - total, kMaxPipeTransfer);
    const TransferResult result = m_writePipe->Write(bytes + total, piece, UsbWriteWaitMs(m_timeoutMs));
    // Only pieces the pipe took whole count, so `written` stops at the last complete piece.
    if (result.status != TransferResult::Status::Done || result.count != piece) break;
    total += piece;
  }
  if (written) *written = static_cast<int>(total);
  return total == wanted;
}

bool CUsbPipePort::Purge(int timeout) {
  int previous = 0;
  if (!IsOpen() || !SetTimeout(timeout, &previous)) return false;
  DropHeldInput();
  unsigned char scratch[128];
  // One read takes at most one transfer; any time-out it sets is undone by restoring the previous
  // one.
  Read(scratch, sizeof scratch, nullptr);
  // The whole transfer goes, not only the 128 bytes looked at.
  DropHeldInput();
  SetTimeout(previous, nullptr);
  return true;
}
