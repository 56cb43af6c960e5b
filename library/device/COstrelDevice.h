// Remotes of the Ostrel family: serial link, device type 4.
#pragma once

#include "library/device/CRemoteDevice.h"

class COstrelDevice : public CRemoteDevice {
 public:
  COstrelDevice();
  ~COstrelDevice() override;

  int GetBootBaudRate() override { return 115200; }
  int GetDeviceType() override { return 4; }
};
