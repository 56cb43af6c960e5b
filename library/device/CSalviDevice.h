// Remotes of the Salvi family: serial link, device type 1.
#pragma once

#include "library/device/CRemoteDevice.h"

class CSalviDevice : public CRemoteDevice {
 public:
  CSalviDevice();
  ~CSalviDevice() override;

  int GetBootBaudRate() override { return 115200; }
  int GetDeviceType() override { return 1; }
};
