// The simulated USB back-end: pipe and HID devices are Unix-domain
// SOCK_SEQPACKET sockets under the folder named by QORCOM_SIM_DIR, served by
// the simulated remote. Layout and packets: simulator/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/usb/UsbBackend.h"

namespace qor::platform::usb {

extern const PipeBackendOps kSimPipeBackend;
extern const HidBackendOps kSimHidBackend;

// Vendor and product id of a HID socket name "<vid>-<pid>-<index>" (four hex
// digits each, a non-empty index); nothing for any other name.
struct SimHidName {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};
std::optional<SimHidName> ParseSimHidName(const std::string& name);

}  // namespace qor::platform::usb
