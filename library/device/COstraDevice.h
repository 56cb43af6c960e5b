// Remotes of the Ostra family: serial link, device type 0.
#pragma once

#include "library/device/CRemoteDevice.h"

class COstraDevice : public CRemoteDevice {
 public:
  COstraDevice();
  ~COstraDevice() override;

  int GetBootBaudRate() override { return 115200; }
  int GetDeviceType() override { return 0; }
};
