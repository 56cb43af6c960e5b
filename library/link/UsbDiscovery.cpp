/*
 * Maps the link layer's pipe selector to the platform's interface classes and filters the system's
 * HID list by vendor and product id.
 */
#include "library/link/UsbDiscovery.h"

using namespace qor::platform;

std::unique_ptr<UsbPipe> OpenUsbPipe(const char* pipeName, int selector) {
  if (pipeName == nullptr) return nullptr;
  return qor::platform::OpenUsbPipe(selector == 2 ? PipeClass::First : PipeClass::Second, pipeName);
}

std::unique_ptr<HidDevice> FindHidDevice(std::uint16_t vendorId, std::uint16_t productId) {
  for (const HidDeviceInfo& info : EnumerateHidDevices()) {
    // Only the first match is opened; if it fails to open, null comes back without trying a later
    // match.
    if (info.vendorId == vendorId && info.productId == productId) return OpenHidDevice(info.path);
  }
  return nullptr;
}

int CountHidDevices(std::uint16_t vendorId, std::uint16_t productId) {
  int count = 0;
  for (const HidDeviceInfo& info : EnumerateHidDevices()) {
    if (info.vendorId == vendorId && info.productId == productId) ++count;
  }
  return count;
}
