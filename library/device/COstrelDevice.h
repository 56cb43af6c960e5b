// Remotes of the Ostrel family: serial link, device type 4. The transfers
// clear only the file area; the configuration repair clears a fixed range.
#pragma once

#include "library/device/CRemoteDevice.h"

class COstrelDevice : public CRemoteDevice {
 public:
  static constexpr QorFamily kFamily = QorFamily::kOstrel;

  // How much the configuration repair clears from the configuration base.
  static constexpr int kRepairClearLength = 0x10FFFF;

  COstrelDevice() : CRemoteDevice(FamilyModel(kFamily)) {}

  // Boot loader running: clears kRepairClearLength bytes from the
  // configuration base, then loads, programs, checks and validates (no
  // FinishSegment). Codes as the base class's repair.
  bool RepairCF(const std::string& path, int port) override;
};
