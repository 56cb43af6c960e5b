/*
 * Chooses back-ends by reading QORCOM_SIM_DIR again on each call: set and non-empty selects the
 * simulated tables, otherwise libusb serves pipes and hidapi serves HID.
 */
#include "platform/usb/UsbBackend.h"

#include <cstdlib>

#include "platform/usb/HidapiBackend.h"
#include "platform/usb/LibusbBackend.h"
#include "platform/usb/SimUsbBackend.h"
#include "platform/usb/SimUsbProtocol.h"

namespace qor::platform::usb {

std::string SimUsbRoot() {
  const char* root = std::getenv(kSimDirVariable);
  return root == nullptr ? std::string() : std::string(root);
}

const PipeBackendOps& SelectPipeBackend() {
  return SimUsbRoot().empty() ? kLibusbPipeBackend : kSimPipeBackend;
}

const HidBackendOps& SelectHidBackend() {
  return SimUsbRoot().empty() ? kHidapiBackend : kSimHidBackend;
}

}  // namespace qor::platform::usb
