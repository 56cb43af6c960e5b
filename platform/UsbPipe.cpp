/*
 * Passes each presence test and each pipe open to the back-end that usb::SelectPipeBackend picks
 * at that call, turning any exception from it into false or null.
 */
#include "platform/UsbPipe.h"

#include "platform/usb/UsbBackend.h"

namespace qor::platform {

bool UsbPipeDevicePresent(PipeClass pipeClass) {
  try {
    return usb::SelectPipeBackend().devicePresent(pipeClass);
  } catch (...) {
    return false;
  }
}

std::unique_ptr<UsbPipe> OpenUsbPipe(PipeClass pipeClass, const std::string& pipeName) {
  // Other names are refused here, so back-ends only ever see "0" or "1".
  if (pipeName != "0" && pipeName != "1") return nullptr;
  try {
    return usb::SelectPipeBackend().openPipe(pipeClass, pipeName);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace qor::platform
