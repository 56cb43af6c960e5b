// Remotes of the Pirel family: USB HID link, device type 3 or 5 (given to
// the constructor), boot loader at 57600 baud. The transfers clear only the
// file area.
#pragma once

#include "library/device/CRemoteDevice.h"

class CPirelDevice : public CRemoteDevice {
 public:
  explicit CPirelDevice(int deviceType);
  ~CPirelDevice() override;

  int GetDeviceType() override { return m_deviceType; }
  bool ClearTarget(CFlasher& flasher) override;

 private:
  int m_deviceType;
};
