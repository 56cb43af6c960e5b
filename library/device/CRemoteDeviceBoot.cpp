// The device operations that talk to the boot loader without the command
// protocol.
#include "library/device/CRemoteDevice.h"
#include "library/flash/CFlasher.h"
#include "library/state/LibraryValues.h"

bool CRemoteDevice::GetBootInformationFromBOOT(char* buffer, int port) {
  if (port < 1) return false;
  CFlasher flasher;
  if (!flasher.Open(port, GetBootBaudRate(), GetDeviceType())) {
    SetLastErrorCode(70);
    return false;
  }
  const bool result = flasher.GetBootInfo(buffer);
  if (!result) SetLastErrorCode(101);
  flasher.ClearImage();
  flasher.Close();
  return result;
}

bool CRemoteDevice::CatchBoot(int port) {
  // The handle is dropped without Close: the boot loader's link stays open
  // for the calls that follow.
  CFlasher flasher;
  return flasher.Open(port, GetBootBaudRate(), GetDeviceType());
}
