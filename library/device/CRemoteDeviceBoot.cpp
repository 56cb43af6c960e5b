// The device operations that talk to the boot loader without the command
// protocol.
#include "library/device/CRemoteDevice.h"
#include "library/flash/CFlasher.h"
#include "library/state/LastError.h"

bool CRemoteDevice::GetBootInformationFromBOOT(char* buffer, int port) {
  if (port < 1) return false;
  CFlasher flasher;
  if (!OpenFlasher(flasher, port)) {
    SetLastErrorCode(QorError::kBootLoaderNotReached);
    return false;
  }
  const bool result = flasher.GetBootInfo(buffer);
  if (!result) SetLastErrorCode(QorError::kBootInfoUnreadable);
  flasher.ClearImage();
  flasher.Close();
  return result;
}

bool CRemoteDevice::CatchBoot(int port) {
  // The handle is dropped without Close: the boot loader's link stays open
  // for the calls that follow.
  CFlasher flasher;
  return OpenFlasher(flasher, port);
}

bool CRemoteDevice::OpenFlasher(CFlasher& flasher, int port, std::uint32_t waitMs) {
  // The flash link follows the device type, not the class: a Pirel device
  // built with another number takes that number's link.
  return flasher.Open(port, GetBootBaudRate(), DeviceModelFor(GetDeviceType()).flashTarget, waitMs);
}
