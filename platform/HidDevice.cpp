/*
 * Routes enumeration and opening to the back-end chosen per call, turning any exception it throws
 * into an empty list or null.
 */
#include "platform/HidDevice.h"

#include "platform/usb/UsbBackend.h"

namespace qor::platform {

std::vector<HidDeviceInfo> EnumerateHidDevices() {
  try {
    return usb::SelectHidBackend().enumerate();
  } catch (...) {
    return {};
  }
}

std::unique_ptr<HidDevice> OpenHidDevice(const std::string& path) {
  if (path.empty()) return nullptr;
  try {
    return usb::SelectHidBackend().open(path);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace qor::platform
