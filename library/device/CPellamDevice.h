// Remotes of the Pellam family: the USB driver's bulk pipes, device type 6.
#pragma once

#include "library/device/CUsbPipeDevice.h"

class CPellamDevice : public CUsbPipeDevice {
 public:
  static constexpr QorFamily kFamily = QorFamily::kPellam;

  // The pause after a download without "GVCF", while the remote restarts.
  static constexpr std::uint32_t kOlderDownloadPauseMs = 12000;
  static constexpr std::uint32_t kAfterStartupPauseMs = 1000;

  CPellamDevice() : CUsbPipeDevice(FamilyModel(kFamily)) {}

  // With "GVCF": the file must be shorter than field 2 (41 when that is
  // below 1, 50 when it is not), the remote is parked with "PARK DN", the
  // file is written from field 0 over field 1 bytes (field 2 when field 1 is
  // not above 0) with the reflected checksum and made valid as "CF", and the
  // remote must report "Device Started - OK" (102). Without: the older
  // download, then a pause of kOlderDownloadPauseMs.
  bool DownloadCF(const std::string& path, int port) override;
  // Boot loader running: the configuration space ends at the segment "DB"
  // (else at the first segment after the configuration base; 50 when there
  // is none, or when the file does not fit).
  bool RepairCF(const std::string& path, int port) override;

 protected:
  // "GCFI" gives the area (field 9, field 8 bytes, cut to start at the
  // configuration base), "BOOT" hands over, the area is cleared from the
  // program start and the file written at its start and made valid.
  bool OlderDownload(CTransfer& transfer) override;
  UploadFields GvcfUploadFields() const override { return {0, 1}; }
};
