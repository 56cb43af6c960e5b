// Remotes of the Vesko family: serial link, device type 2, all of the
// base class's protocol.
#pragma once

#include "library/device/CRemoteDevice.h"

class CVeskoDevice : public CRemoteDevice {
 public:
  static constexpr QorFamily kFamily = QorFamily::kVesko;

  CVeskoDevice() : CRemoteDevice(FamilyModel(kFamily)) {}
};
