// Remotes of the Salvi family: serial link, device type 1, all of the
// base class's protocol.
#pragma once

#include "library/device/CRemoteDevice.h"

class CSalviDevice : public CRemoteDevice {
 public:
  static constexpr QorFamily kFamily = QorFamily::kSalvi;

  CSalviDevice() : CRemoteDevice(FamilyModel(kFamily)) {}
};
