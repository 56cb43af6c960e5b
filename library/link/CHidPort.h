// The link of the USB HID remotes: 33-byte reports carrying up to 30 data
// bytes each; a receive thread collects the input reports into a ring buffer.
//
// Time-outs below 10 are seconds, 10 and above milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "library/link/CCommPort.h"
#include "library/link/CHidReceiver.h"
#include "platform/HidDevice.h"

// The ids the HID link looks for: the vendor id and, in this order, the
// product ids (changed through the SetVID and SetPID exports).
extern std::atomic<std::uint16_t> g_hidVendorId;
extern std::atomic<std::uint16_t> g_hidProductIds[2];
constexpr int g_hidProductIdCount = 2;

class CHidPort : public CCommPort {
 public:
  CHidPort() = default;
  ~CHidPort() override;

  // Present HID devices with the vendor id and any of the product ids.
  int CountDevices() override;
  // Opens the first device found, sends it the line format (baud, 8N1) and
  // starts the receive thread.
  bool Open(int port, int timeoutMs, int baud) override;
  bool Close() override;
  bool IsOpen() override { return m_device != nullptr; }
  bool Purge(int timeout) override;
  bool SendBreak(int) override { return false; }
  bool SetTimeout(int timeout, int* previous) override;
  // From the ring buffer: gives up about 30 ms after the input stops once
  // data came, or after about the time-out when nothing came; true only when
  // all `length` bytes came (see CCommPort).
  bool Read(void* buffer, int length, int* got) override;
  int ReadAvailable(void* buffer, int max) override;
  bool Write(const void* data, int length, int* written) override;
  // False while the device has sent no complete input report for 5 s.
  bool IsAlive() override { return m_receiver.IsAlive(); }

  // Sends the 6-byte format feature report: report id 0, baud rate (u32
  // little-endian), format byte.
  bool SetUsbFormat(int baud, int dataBits, int parity, int stopBits);
  static void FormatReport(int baud, int dataBits, int parity, int stopBits, std::uint8_t report[6]);

  bool ReceiverRunning() const { return m_receiver.IsRunning(); }
  // Bytes waiting in the receive ring, and bytes lost because it was full.
  std::size_t Buffered() const { return m_receiver.Held(); }
  std::size_t Dropped() const { return m_receiver.Dropped(); }

 private:
  std::shared_ptr<qor::platform::HidDevice> m_device;
};
