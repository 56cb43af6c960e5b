// Remotes of the Ostra family: serial link, device type 0, all of the
// base class's protocol.
#pragma once

#include "library/device/CRemoteDevice.h"

class COstraDevice : public CRemoteDevice {
 public:
  static constexpr QorFamily kFamily = QorFamily::kOstra;

  COstraDevice() : CRemoteDevice(FamilyModel(kFamily)) {}
};
