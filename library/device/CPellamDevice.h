// Remotes of the Pellam family: the USB driver's bulk pipes, device type 6.
#pragma once

#include "library/device/CRemoteDevice.h"

class CPellamDevice : public CRemoteDevice {
 public:
  CPellamDevice();
  ~CPellamDevice() override;

  int GetBootBaudRate() override { return 115200; }
  int GetDeviceType() override { return 6; }
};
