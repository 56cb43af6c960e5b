// Remotes of the Ketrin family: the USB driver's bulk pipes, device type 7.
#pragma once

#include "library/device/CRemoteDevice.h"

class CKetrinDevice : public CRemoteDevice {
 public:
  CKetrinDevice();
  ~CKetrinDevice() override;

  int GetBootBaudRate() override { return 115200; }
  int GetDeviceType() override { return 7; }
};
