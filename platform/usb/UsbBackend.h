// The operation tables behind UsbPipe.h and HidDevice.h.
//
// The public functions check their arguments, pick a back-end and call it
// through one of these tables; a back-end fills a table with its own
// functions. No entry throws: the dispatcher turns an escaping exception into
// the entry's failure value all the same.
//
// Back-end choice: at every enumeration and open, QORCOM_SIM_DIR set and not
// empty selects the simulated back-end on that folder; otherwise the real one
// (libusb-1.0 for pipes, hidapi on hidraw for HID). A pipe or device that is
// open keeps the back-end it was opened with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/HidDevice.h"
#include "platform/UsbPipe.h"

namespace qor::platform::usb {

struct PipeBackendOps {
  const char* name;

  // True when a device of `pipeClass` is present and its device opens.
  // May block for a bus scan or a folder listing; never waits for a device
  // to send anything.
  bool (*devicePresent)(PipeClass pipeClass);

  // Opens pipe `pipeName`, which the dispatcher has checked to be "0" or "1",
  // of the first present device of the class whose device opens. Null when no
  // device opens or the pipe does not. Blocks no longer than devicePresent.
  // The pipe's Read and Write block at most for their time-outs; a pipe may be
  // read by one thread while another writes its sibling pipe.
  std::unique_ptr<UsbPipe> (*openPipe)(PipeClass pipeClass, const std::string& pipeName);
};

struct HidBackendOps {
  const char* name;

  // Present HID devices, each path once, in the back-end's listing order.
  // May block for a bus scan or a folder listing.
  std::vector<HidDeviceInfo> (*enumerate)();

  // Opens the device at `path` for this process alone; null when it is
  // missing, in use or refuses. May block for the device's answer to the
  // open (bounded). The device may be written (WriteReport, SetFeature) by
  // one thread while another reads its input reports.
  std::unique_ptr<HidDevice> (*open)(const std::string& path);
};

// The folder of the simulated devices; empty when the real back-ends apply.
std::string SimUsbRoot();

const PipeBackendOps& SelectPipeBackend();
const HidBackendOps& SelectHidBackend();

}  // namespace qor::platform::usb
