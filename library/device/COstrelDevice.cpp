/*
 * Repairs Ostrel configurations by clearing a fixed range rather than a range found from segments.
 */
#include "library/device/COstrelDevice.h"

#include "library/device/CTransfer.h"
#include "library/flash/CFlasher.h"
#include "library/state/LastError.h"

bool COstrelDevice::RepairCF(const std::string& path, int port) {
  using enum CTransfer::Step;
  CTransfer transfer(*this, path, port);
  const std::int64_t base = CfBase();
  return transfer.Run({kArg, kFil, kFop}) &&
         CTransfer::Check(transfer.ClearRange(base, base + kRepairClearLength), QorError::kClearFailed) &&
         transfer.Run({kLcf, kPrg, kChk, kVal});
}
