// Remotes of the Pirel family: USB HID link, device type 3 or 5 (given to
// the constructor; the class's own row is type 3's).
#pragma once

#include "library/device/CRemoteDevice.h"

class CPirelDevice : public CRemoteDevice {
 public:
  static constexpr QorFamily kFamily = QorFamily::kPirel;

  // Any number is kept and reported as the device type, as the exports
  // hand it on; the flash link then follows that number's row.
  explicit CPirelDevice(int deviceType) : CRemoteDevice(FamilyModel(kFamily)), m_deviceType(deviceType) {
    if (const DeviceModel* own = FindDeviceModel(deviceType)) SetCfBase(own->cfBase);
  }

  int GetDeviceType() override { return m_deviceType; }

 private:
  int m_deviceType;
};
