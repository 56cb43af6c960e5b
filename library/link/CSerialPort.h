// The serial link: a COM port named "COM<n>" (see platform/SerialDevice.h for
// how the name becomes a device), 8 data bits, no parity, one stop bit, no
// flow control.
#pragma once

#include "library/link/CCommPort.h"
#include "platform/SerialDevice.h"

class CSerialPort : public CCommPort {
 public:
  CSerialPort() = default;
  ~CSerialPort() override;

  // Number of the last COM port before the first missing one (0 when none of
  // COM1..COM15 is missing).
  int CountDevices() override;
  // Opens and configures the port; false, and closed, for a name that is
  // missing, in use, or not a terminal.
  bool Open(int port, int timeoutMs, int baud) override;
  bool Close() override;
  bool IsOpen() override { return m_device.IsOpen(); }
  bool Purge(int timeout) override;
  bool SendBreak(int ms) override;
  bool SetTimeout(int timeout, int* previous) override;
  // True only when all `length` bytes came (see CCommPort).
  bool Read(void* buffer, int length, int* got) override;
  int ReadAvailable(void* buffer, int max) override;
  bool Write(const void* data, int length, int* written) override;

  static std::string PortName(int port);

 private:
  qor::platform::SerialDevice m_device;
};
