// USB HID devices, found by vendor and product id.
//
// Reports are exchanged in the shape the link layer expects: byte 0 the
// report id (0 for these devices), then the report's data; the remotes'
// input and output reports are 33 bytes in that shape.
//
// Back-ends (chosen at every enumeration and open; an open device keeps its
// back-end; operation tables in usb/UsbBackend.h):
//  - simulated, when QORCOM_SIM_DIR is set and not empty: Unix-domain
//    SOCK_SEQPACKET sockets under that folder (protocol in simulator/README.md);
//  - hidapi on hidraw otherwise.
//
// A device may be written (WriteReport, SetFeature) by one thread while
// another reads its input reports; destroy it only when no call on it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qor::platform {

struct HidDeviceInfo {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Writes one output report (byte 0 report id). Returns the bytes written
  // including the report id byte, or -1 on failure or after `timeoutMs`
  // (hidapi has no write time-out: there the kernel's limit applies).
  virtual int WriteReport(const std::uint8_t* report, std::size_t length, std::uint32_t timeoutMs) = 0;
  // Waits up to `timeoutMs` scaled milliseconds for one input report and
  // stores it with its report id at byte 0. Returns its length (report id
  // included), 0 on time-out, -1 when the device failed or is gone (at once
  // once it is gone, so a reading loop must not retry without pause). A report
  // longer than `capacity` is cut to it and the stored count returned; a
  // capacity of 0 is -1.
  virtual int ReadReport(std::uint8_t* report, std::size_t capacity, std::uint32_t timeoutMs) = 0;
  // Sends a feature report (byte 0 report id) and waits until the device has
  // taken it (bounded). False on failure or refusal.
  virtual bool SetFeature(const std::uint8_t* report, std::size_t length) = 0;
};

// Present HID devices, in the order the system lists them.
std::vector<HidDeviceInfo> EnumerateHidDevices();

// Opens a device for exclusive use; null on failure.
std::unique_ptr<HidDevice> OpenHidDevice(const std::string& path);

}  // namespace qor::platform
