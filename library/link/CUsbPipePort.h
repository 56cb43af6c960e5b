// The link of the remotes on their own USB driver: bulk pipe "0" carries data
// to the remote, pipe "1" data from it. One read takes one USB transfer.
//
// Time-outs below 10 are seconds, 10 and above milliseconds; a successful
// read shortens the time-out to 100 ms until the next SetTimeout.
#pragma once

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
  bool Purge(int timeout) override;
  bool SendBreak(int) override { return false; }
  bool SetTimeout(int timeout, int* previous) override;
  // One transfer, cut down to `length` (the rest of it is lost); true when
  // at least one byte came (or `length` is 0).
  bool Read(void* buffer, int length, int* got) override;
  int ReadByte() override;
  // In transfers of up to 4096 bytes.
  bool Write(const void* data, int length, int* written) override;

 private:
  std::unique_ptr<qor::platform::UsbPipe> m_readPipe;
  std::unique_ptr<qor::platform::UsbPipe> m_writePipe;
  unsigned char m_readBuffer[qor::platform::kMaxPipeTransfer];
  int m_interfaceSelector;
};
