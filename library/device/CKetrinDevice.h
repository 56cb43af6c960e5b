// Remotes of the Ketrin family: the USB driver's bulk pipes, device type 7.
// Their configuration downloads also write a compressed backup of the file
// (segment "BKUPCF", see CBackupImage) in front of the configuration.
#pragma once

#include "library/device/CUsbPipeDevice.h"

class CBackupImage;

class CKetrinDevice : public CUsbPipeDevice {
 public:
  static constexpr QorFamily kFamily = QorFamily::kKetrin;

  // The pause after a download without "GVCF", while the remote restarts.
  static constexpr std::uint32_t kOlderDownloadPauseMs = 10000;

  CKetrinDevice() : CUsbPipeDevice(FamilyModel(kFamily)) {}

  // With "GVCF" (the port is not checked): the area is field 1 + field 3
  // long from field 0 on (41 when field 3 is below 1); parked with
  // "PARK DN". The backup goes to field 0 and the file to the next sector
  // boundary after it when both fit; else the file alone to field 0; else 50.
  // Written with the reflected checksum, made valid as "CF" (and "BKUPCF"),
  // then the remote must report "Device Started - OK" (102). Without: the
  // older download with backup, then a pause of kOlderDownloadPauseMs.
  bool DownloadCF(const std::string& path, int port) override;
  // Boot loader running (the port is not checked): the write of the older
  // download with backup.
  bool RepairCF(const std::string& path, int port) override;

 protected:
  // "GCFI" (fields unused), "BOOT" hands over, then the write with backup.
  bool OlderDownload(CTransfer& transfer) override;
  UploadFields GvcfUploadFields() const override { return {1, 2}; }

 private:
  // On an open flasher: the backup at the program start, the file at the
  // configuration base (or the sector after the backup when they would
  // overlap), up to the next segment; the area from the program start is
  // cleared, programmed, checked and made valid. A backup that could not be
  // built is left out.
  bool WriteWithBackup(CTransfer& transfer, CBackupImage& backup, bool backupBuilt);
};
