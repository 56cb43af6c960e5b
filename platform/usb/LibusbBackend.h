// The bulk-pipe back-end on libusb-1.0.
//
// A pipe class is a vendor/product id pair (UsbIds.h). A device's first
// interface is claimed (a kernel driver bound to it is detached for the time
// of the claim); pipe "0" is its first bulk OUT endpoint, pipe "1" its first
// bulk IN endpoint. The two pipes of a class share one open device, released
// when both are closed. One libusb context serves the process; it stays
// quiet (log level none) so that the library never prints.
#pragma once

#include "platform/usb/UsbBackend.h"

namespace qor::platform::usb {

extern const PipeBackendOps kLibusbPipeBackend;

}  // namespace qor::platform::usb
