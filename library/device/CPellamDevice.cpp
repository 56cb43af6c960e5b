/*
 * Configuration download and repair for Pellam remotes, without a backup. DownloadCF probes for
 * "GVCF": with it, the area comes from the reply fields and the file length, the remote is parked,
 * the link is closed and the flasher opens on the same port; without it, OlderDownload takes the
 * area from "GCFI" and hands over to the boot loader. RepairCF finds the end of the configuration
 * space from the flash segments. Every write loads the file before clearing and programming it.
 */
#include "library/device/CPellamDevice.h"

#include "library/device/CTransfer.h"
#include "library/device/ConfigArea.h"
#include "library/flash/CFlasher.h"
#include "library/state/LastError.h"

using enum CTransfer::Step;

bool CPellamDevice::DownloadCF(const std::string& path, int port) {
  CTransfer transfer(*this, path, port);
  if (!transfer.Run({kArg, kLnk, kFil})) return false;
  const Probe probe = ProbeGvcf();
  if (!probe.capable) {
    Pause(kProbePauseMs);
    const bool done = OlderDownload(transfer);
    if (done) Pause(kOlderDownloadPauseMs);
    return done;
  }
  if (probe.reply.empty()) return CTransfer::Fail(QorError::kCommandNotSent);
  if (!ParseReply(probe.reply)) return CTransfer::Fail(QorError::kGcfiUnreadable);
  // The file length takes part in working out the area, so a file that is too large fails here,
  // before the remote is parked.
  const ConfigArea area = PellamGvcfDownloadArea(ReplyFields(), transfer.FileLength());
  if (area.code != QorError::kNone) return CTransfer::Fail(area.code);
  // The command link is closed before the flasher opens on the same port.
  if (!Park("PARK DN") || !transfer.CloseLink() || !transfer.OpenFlasher(port)) return false;
  transfer.UseReflectedChecksum();
  const bool written =
      CTransfer::Check(transfer.LoadFileAt(area.start), QorError::kLoadConfigurationFailed) &&
      CTransfer::Check(transfer.ClearRange(area.start, area.end), QorError::kClearFailed) &&
      transfer.Run({kPrg, kChk}) && CTransfer::Check(FinishSegment("CF"), QorError::kMakeValidFailed);
  // The flash work is ended whatever the result, before startup is confirmed.
  transfer.EndFlashWork();
  if (!written) return false;
  const bool started = ConfirmStartup(port);
  // The port is closed and the pause taken after the confirmation, whether it succeeded or not.
  m_port->Close();
  Pause(kAfterStartupPauseMs);
  return started;
}

bool CPellamDevice::OlderDownload(CTransfer& transfer) {
  const std::string reply = ObtainReply("GCFI", 5);
  if (reply.empty()) return CTransfer::Fail(QorError::kCommandNotSent);
  if (!ParseReply(reply)) return CTransfer::Fail(QorError::kGcfiUnreadable);
  // The area is cut to begin at the configuration base, and the file length is checked against it
  // before any hand-over.
  const ConfigArea area = PellamGcfiDownloadArea(ReplyFields(), CfBase(), transfer.FileLength());
  if (area.code != QorError::kNone) return CTransfer::Fail(area.code);
  // The boot loader is opened on port 1 whatever the port: its full-speed
  // link finds the device by its interface class.
  if (!transfer.Run({kBot, kCls, kWai}) || !transfer.OpenFlasher(1)) return false;
  const std::int64_t programStart = transfer.Flasher().GetProgramStart();
  const bool written =
      CTransfer::Check(transfer.LoadFileAt(area.start), QorError::kLoadConfigurationFailed) &&
      CTransfer::Check(transfer.ClearRange(programStart, area.end), QorError::kClearFailed) &&
      transfer.Run({kPrg, kChk, kValFs});
  transfer.EndFlashWork();
  return written;
}

bool CPellamDevice::RepairCF(const std::string& path, int port) {
  CTransfer transfer(*this, path, port);
  if (!transfer.Run({kArg, kFil, kFop})) return false;
  CFlasher& flasher = transfer.Flasher();
  const std::int64_t base = CfBase();
  // The configuration space ends where the segment "DB" starts; without one,
  // at the first segment after the configuration's own header. Without
  // either, no end is known and nothing is cleared.
  std::int64_t end = 0;
  if (flasher.FindSegment("DB")) {
    end = flasher.GetFoundSegmentAddress();
  } else if (flasher.FindSegmentAfterAddress(static_cast<std::uint32_t>(base + 1))) {
    end = flasher.GetNextSegmentAddress();
  } else {
    return CTransfer::Fail(QorError::kFileTooBig);
  }
  // A file longer than the space from the base to its end fails with kFileTooBig before anything
  // is loaded or cleared.
  if (transfer.FileLength() > end - base) return CTransfer::Fail(QorError::kFileTooBig);
  const std::int64_t programStart = flasher.GetProgramStart();
  // The file is loaded before the clear, which again runs from the program start up to the end
  // that was found.
  return transfer.RunStep(kLcf) &&
         CTransfer::Check(transfer.ClearRange(programStart, end), QorError::kClearFailed) &&
         transfer.Run({kPrg, kChk, kValFs});
}
