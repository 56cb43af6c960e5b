/*
 * Configuration download and repair for Ketrin remotes, each writing a compressed backup image of
 * the file (CBackupImage) ahead of the configuration. DownloadCF probes for "GVCF": with it, the
 * area comes from the reply fields and the remote is parked before the flasher opens; without it,
 * OlderDownload asks "GCFI" and hands over. OlderDownload and RepairCF both end in
 * WriteWithBackup, which places the backup at the program start. In every path the backup is built
 * from the open file before anything loads the file, because Build reads it to its end and then
 * seeks it back to its start.
 */
#include "library/device/CKetrinDevice.h"

#include "library/device/CBackupImage.h"
#include "library/device/CTransfer.h"
#include "library/device/ConfigArea.h"
#include "library/flash/CFlasher.h"
#include "library/state/LastError.h"

using enum CTransfer::Step;

bool CKetrinDevice::DownloadCF(const std::string& path, int port) {
  CTransfer transfer(*this, path, port);
  if (!transfer.CheckPath() || !transfer.OpenLink() || !transfer.OpenFileToWrite()) return false;
  const Probe probe = ProbeGvcf();
  if (!probe.capable) {
    Pause(kProbePauseMs);
    const bool done = OlderDownload(transfer);
    if (done) Pause(kOlderDownloadPauseMs);
    return done;
  }
  if (probe.reply.empty()) return CTransfer::Fail(QorError::kCommandNotSent);
  CBackupImage backup;
  // The backup is built while the file is still unread. A failed build only makes backupBuilt
  // false, and the download then goes on without a backup.
  const bool backupBuilt = backup.Build(transfer.File());
  if (!ParseReply(probe.reply)) return CTransfer::Fail(QorError::kGcfiUnreadable);
  const ConfigArea area = KetrinGvcfDownloadArea(ReplyFields());
  if (area.code != QorError::kNone) return CTransfer::Fail(area.code);
  const std::int64_t start = area.start;
  const std::int64_t end = area.end;
  if (!Park("PARK DN") || !transfer.CloseLink() || !transfer.OpenFlasher(port)) return false;
  CFlasher& flasher = transfer.Flasher();
  // The first sector boundary after a backup written from the start.
  std::uint32_t next = 0;
  // next is the first sector boundary after the backup's last byte, start + size - 1. For example,
  // with sectors of 0x1000 bytes, a start of 0x10000 and a backup of 0x1234 bytes, the last byte
  // is 0x11233 and next is 0x12000.
  if (backupBuilt &&
      !flasher.GetNextSectorStart(static_cast<std::uint32_t>(start + backup.GetSize() - 1), &next)) {
    return CTransfer::Fail(QorError::kFileTooBig);
  }
  transfer.UseReflectedChecksum();
  const std::int64_t fileLength = transfer.FileLength();
  // The backup is kept only when the file still fits between next and the area end. Otherwise the
  // file alone goes to start, and the download fails only when it does not fit even there.
  const bool withBackup = backupBuilt && fileLength <= end - next;
  if (withBackup) {
    flasher.LoadData(backup.GetData(), backup.GetSize(), static_cast<std::uint32_t>(start));
  } else if (fileLength > end - start) {
    return CTransfer::Fail(QorError::kFileTooBig);
  }
  backup.Free();
  const bool written =
      CTransfer::Check(transfer.LoadFileAt(withBackup ? next : start), QorError::kLoadConfigurationFailed) &&
      CTransfer::Check(transfer.ClearRange(start, end), QorError::kClearFailed) &&
      transfer.Run({kPrg, kChk}) && CTransfer::Check(FinishSegment("CF"), QorError::kMakeValidFailed);
  // A backup that cannot be made valid fails the download, with no code of its own.
  const bool finished = written && (!withBackup || FinishSegment("BKUPCF"));
  // The flash work is ended whether or not the writing succeeded, before its result decides
  // anything.
  transfer.EndFlashWork();
  if (!finished) return false;
  // Startup is confirmed only after a complete write, and the port is closed whatever the
  // confirmation says.
  const bool started = ConfirmStartup(port);
  m_port->Close();
  return started;
}

bool CKetrinDevice::OlderDownload(CTransfer& transfer) {
  CBackupImage backup;
  // The backup is built before "GCFI" is sent and before the hand-over, while the file is still
  // unread.
  const bool backupBuilt = backup.Build(transfer.File());
  const std::string reply = ObtainReply("GCFI", 5);
  if (reply.empty()) return CTransfer::Fail(QorError::kCommandNotSent);
  if (!ParseReply(reply)) return CTransfer::Fail(QorError::kGcfiUnreadable);
  // The remote runs its application: it must hand over before its boot
  // loader can be opened.
  if (!transfer.Run({kBot, kCls, kWai}) || !transfer.OpenFlasher(1)) return false;
  const bool written = WriteWithBackup(transfer, backup, backupBuilt);
  transfer.EndFlashWork();
  return written;
}

bool CKetrinDevice::RepairCF(const std::string& path, int port) {
  CTransfer transfer(*this, path, port);
  if (!transfer.CheckPath() || !transfer.OpenFileToWrite()) return false;
  CBackupImage backup;
  const bool backupBuilt = backup.Build(transfer.File());
  if (!transfer.OpenFlasher(port)) return false;
  return WriteWithBackup(transfer, backup, backupBuilt);
}

bool CKetrinDevice::WriteWithBackup(CTransfer& transfer, CBackupImage& backup, bool backupBuilt) {
  CFlasher& flasher = transfer.Flasher();
  // The backup goes to the program start, and the file normally goes to the configuration base.
  const std::int64_t programStart = flasher.GetProgramStart();
  const std::int64_t backupSize = backupBuilt ? backup.GetSize() : 0;
  std::int64_t cfAddress = CfBase();
  // The file moves only when the backup reaches the base. For example, with a program start of
  // 0x8000, a backup of 0x2000 bytes and a base of 0x9000, the last backup byte 0x9FFF is at or
  // past the base, so the file goes to the sector start after 0x9FFF.
  if (backupBuilt && programStart + backupSize - 1 >= cfAddress) {
    std::uint32_t next = 0;
    if (!flasher.GetNextSectorStart(static_cast<std::uint32_t>(programStart + backupSize - 1), &next)) {
      return CTransfer::Fail(QorError::kFileTooBig);
    }
    cfAddress = next;
  }
  // The area ends at the segment after the configuration. Without one no
  // end is known, and nothing is cleared.
  if (!flasher.FindSegmentAfter("CF") &&
      !flasher.FindSegmentAfterAddress(static_cast<std::uint32_t>(cfAddress))) {
    return CTransfer::Fail(QorError::kFileTooBig);
  }
  const std::int64_t end = flasher.GetNextSegmentAddress();
  // The file must fit between its own address and the next segment; the backup has already been
  // placed in front of that address.
  if (transfer.FileLength() > end - cfAddress) return CTransfer::Fail(QorError::kFileTooBig);
  if (backupBuilt)
    flasher.LoadData(backup.GetData(), backup.GetSize(), static_cast<std::uint32_t>(programStart));
  backup.Free();
  // The clear runs from the program start, so the backup's range is included. "BKUPCF" is made
  // valid only when a backup was built, and a failure of either segment gives kMakeValidFailed.
  return CTransfer::Check(transfer.LoadFileAt(cfAddress), QorError::kLoadConfigurationFailed) &&
         CTransfer::Check(transfer.ClearRange(programStart, end), QorError::kClearFailed) &&
         transfer.Run({kPrg, kChk}) &&
         CTransfer::Check(FinishSegment("CF") && (!backupBuilt || FinishSegment("BKUPCF")),
                          QorError::kMakeValidFailed);
}
