#include "library/device/COstrelDevice.h"

#include "library/device/CTransfer.h"
#include "library/flash/CFlasher.h"
#include "library/link/CSerialPort.h"
#include "library/state/LibraryValues.h"

COstrelDevice::COstrelDevice() {
  m_port = std::make_unique<CSerialPort>();
}

COstrelDevice::~COstrelDevice() {
  m_port.reset();
}

bool COstrelDevice::RepairCF(const std::string& path, int port) {
  using enum CTransfer::Step;
  CTransfer transfer(*this, path, port);
  const std::int64_t base = LibraryValues().CfBaseAddress();
  return transfer.Run({kArg, kFil, kFop}) &&
         CTransfer::Check(transfer.ClearRange(base, base + kRepairClearLength), 76) &&
         transfer.Run({kLcf, kPrg, kChk, kVal});
}

bool COstrelDevice::ClearTarget(CFlasher& flasher) {
  return flasher.ClearFileArea();
}
