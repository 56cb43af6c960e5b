// Remotes of the Vesko family: serial link, device type 2.
#pragma once

#include "library/device/CRemoteDevice.h"

class CVeskoDevice : public CRemoteDevice {
 public:
  CVeskoDevice();
  ~CVeskoDevice() override;

  int GetBootBaudRate() override { return 115200; }
  int GetDeviceType() override { return 2; }
};
