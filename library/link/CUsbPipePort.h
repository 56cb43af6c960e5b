// The link of the remotes on their own USB driver: bulk pipe "0" carries data
// to the remote, pipe "1" data from it. A read takes bytes from one USB
// transfer; what it leaves of the transfer is held for the following reads
// until they take it, or DropHeldInput, Purge or Close drop it.
//
// Time-outs below 10 are seconds, 10 and above milliseconds; a successful
// read shortens the time-out to 100 ms until the next SetTimeout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "library/link/CCommPort.h"
#include "platform/UsbPipe.h"

class CUsbPipePort : public CCommPort {
 public:
  // Selector 2 picks the driver's first interface class, any other value the
  // second; the device classes pass 2, the boot loader's link 1.
  explicit CUsbPipePort(int interfaceSelector = 1);
  ~CUsbPipePort() override;

  int CountDevices() override { return 0; }
  // Opens both pipes of the first present device; the baud rate is not used.
  bool Open(int port, int timeoutMs, int baud) override;
  bool Close() override;
  bool IsOpen() override { return m_writePipe != nullptr; }
  // Drops the held rest of a transfer, then takes and drops at most one
  // transfer that comes within `timeout`.
  bool Purge(int timeout) override;
  bool SendBreak(int) override { return false; }
  bool SetTimeout(int timeout, int* previous) override;
  // The held rest of a transfer if there is one, else the next transfer
  // that comes within the time-out, up to `length` bytes; true when at least
  // one byte came (or `length` is 0). See CCommPort.
  bool Read(void* buffer, int length, int* got) override;
  int ReadAvailable(void* buffer, int max) override;
  void DropHeldInput() override { m_heldBegin = m_heldEnd = 0; }
  // In transfers of up to 4096 bytes.
  bool Write(const void* data, int length, int* written) override;

 private:
  // Takes up to `length` bytes of the held rest of a transfer.
  int TakeHeld(void* buffer, int length);
  // Reads one transfer into m_readBuffer, waiting up to `waitMs`; its bytes
  // become the held input. False when the device failed.
  bool FetchTransfer(std::uint32_t waitMs);

  std::unique_ptr<qor::platform::UsbPipe> m_readPipe;
  std::unique_ptr<qor::platform::UsbPipe> m_writePipe;
  // The last transfer from the remote; bytes [m_heldBegin, m_heldEnd) of it
  // are not read yet.
  unsigned char m_readBuffer[qor::platform::kMaxPipeTransfer];
  std::size_t m_heldBegin = 0;
  std::size_t m_heldEnd = 0;
  int m_interfaceSelector;
};
