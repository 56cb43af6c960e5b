// The configuration and firmware transfers of the base class: each one is a
// row of steps (see CTransfer for what each step does and records).
#include "library/device/CRemoteDevice.h"
#include "library/device/CTransfer.h"
#include "library/flash/CFlasher.h"
#include "library/state/LastError.h"

namespace {

using Step = CTransfer::Step;
using enum CTransfer::Step;

// One row per transfer; the columns line up the steps of the same kind. The
// command phase (arguments, link, file, questions, hand-over) comes first,
// then the boot-loader phase. Every check of the input comes before the
// clear: a file that cannot be written whole erases nothing.
// clang-format off
constexpr Step kDownloadCF[] = {
    kArg, kLnk, kFil, kGcf, kSiz, kDlc, kCls,       kFop, kLcf,       kPrg, kChk, kValFs};
constexpr Step kDownloadCF_NoAPPErase[] = {
    kArg, kLnk, kFil, kBot,             kCls, kWai, kFop, kLcf,       kClr, kPrg, kChk, kValFs};
constexpr Step kDownloadMisc[] = {
    kArg, kLnk, kFil, kGcf, kSiz,       kCls,       kFop, kLcf,       kClr, kPrg, kChk, kVal};
constexpr Step kDownloadMOT[] = {
    kArg, kLnk, kFil, kBot,             kCls, kWai, kFop, kLmt, kFit, kClr, kPrg, kChk, kVal};
constexpr Step kRepairCF[] = {
    kArg,       kFil,                               kFop, kLcf,       kClr, kPrg, kChk, kValFs};
constexpr Step kRepairMOT[] = {
    kArg,       kFil,                               kFop, kLmt, kFit, kClr, kPrg, kChk, kVal};
constexpr Step kDownloadMOTCF[] = {
    kArg,       kFil,                               kUse, kLps, kFit, kClr, kPrg, kChk, kValFs};
constexpr Step kRepairMOTCF[] = {
    kArg,       kFil,                               kFop, kLps, kFit, kClr, kPrg, kChk, kValFs};
constexpr Step kUploadCF[] = {
    kArg, kLnk, kNew, kGcf, kRsz, kUlc, kCls, kWai, kFop, kRdm};
constexpr Step kUploadMisc[] = {
    kArg, kLnk, kNew, kGcf,       kBot, kCls, kWai, kFop, kRdm};
// clang-format on

bool RunTransfer(CRemoteDevice& device, const std::string& path, int port, std::span<const Step> steps) {
  CTransfer transfer(device, path, port);
  return transfer.Run(steps);
}

}  // namespace

bool CRemoteDevice::DownloadCF(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kDownloadCF);
}

bool CRemoteDevice::DownloadCF_NoAPPErase(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kDownloadCF_NoAPPErase);
}

bool CRemoteDevice::DownloadCFbyUpdater(const std::string& path, int port) {
  return DownloadCF_NoAPPErase(path, port);
}

bool CRemoteDevice::DownloadMisc(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kDownloadMisc);
}

bool CRemoteDevice::DownloadMOT(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kDownloadMOT);
}

bool CRemoteDevice::RepairCF(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kRepairCF);
}

bool CRemoteDevice::RepairMOT(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kRepairMOT);
}

bool CRemoteDevice::DownloadMOTCF(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kDownloadMOTCF);
}

bool CRemoteDevice::RepairMOTCF(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kRepairMOTCF);
}

bool CRemoteDevice::UploadCF(const std::string& path, int port) {
  return RunTransfer(*this, path, port, kUploadCF);
}

bool CRemoteDevice::UploadMisc(const std::string& path, int port) {
  CTransfer transfer(*this, path, port);
  transfer.SetReadLength(MiscLength());
  return transfer.Run(kUploadMisc);
}

bool CRemoteDevice::SendDLCF() {
  if (!SendCommand("DLCF")) return CTransfer::Fail(QorError::kCommandNotSent);
  return ReadAck();
}

bool CRemoteDevice::ClearTarget(CFlasher& flasher) {
  return m_model.clear == ClearKind::kWholeTarget ? flasher.ClearAll() : flasher.ClearFileArea();
}

bool CRemoteDevice::FinishSegment(const char*) {
  return true;
}

bool CRemoteDevice::RebootUsingBoot(int) {
  return true;
}
