// What the two models on the USB driver's pipes (Pellam, Ketrin) share: marking
// segments valid, the 4 s wait for the boot loader's device, the reboot
// through the boot loader, and the firmware that may know "GVCF": the probe,
// parking with "PARK DN"/"PARK UP" (answered "ACK" or "BUSY"), the start-up
// report after a download, the configuration upload and the updater's
// download. The models differ in the fields of the "GVCF" reply and in their
// downloads and repairs.
#pragma once

#include <string>

#include "library/device/CRemoteDevice.h"

class CTransfer;

class CUsbPipeDevice : public CRemoteDevice {
 public:
  // The pauses of these remotes' protocol.
  static constexpr std::uint32_t kProbePauseMs = 500;
  static constexpr std::uint32_t kBusyPauseMs = 500;
  static constexpr std::uint32_t kBootDeviceWaitMs = 4000;
  static constexpr int kParkReplyTimeoutMs = 5000;
  static constexpr int kStartupReportTimeoutMs = 10000;

  // "GVCF" first; a remote that does not acknowledge it is asked "GCFI" and
  // sent "BOOT". Reads the area the reply names into the file: the "GVCF"
  // fields of GvcfUploadFields, else field 10 + 1 bytes from field 9 (the
  // configuration base when field 9 is empty). A length below 1 ends the
  // upload without a code; otherwise codes as the base class's upload, 31
  // when parking is refused.
  bool UploadCF(const std::string& path, int port) override;
  // The older download of the model (no "GVCF", no start-up report, no
  // pause): 21, 13, 10, 20 for the arguments, link and file, then the codes
  // of OlderDownload.
  bool DownloadCFbyUpdater(const std::string& path, int port) override;
  // Marks the segment valid over the boot-loader link open at that moment.
  bool FinishSegment(const char* segmentId) override;
  // The boot loader's device appears some time after the hand-over.
  void BeforeBootOpen() override { Pause(kBootDeviceWaitMs); }
  // Opens the flasher (70 when it does not open), asks for the reboot (its
  // outcome is not waited for), closes the flasher and waits as before
  // opening the boot loader. True otherwise.
  bool RebootUsingBoot(int port) override;

 protected:
  explicit CUsbPipeDevice(const DeviceModel& model) : CRemoteDevice(model) {}

  struct Probe {
    bool capable = false;  // the firmware acknowledged "GVCF"
    std::string reply;     // its reply, empty when none came
  };
  // Up to 5 "GVCF" until a reply is held; a send that is not acknowledged
  // is followed by a pause of kProbePauseMs.
  Probe ProbeGvcf();
  // Up to 4 sends of `command` (30 when one cannot be sent) while the remote
  // answers "BUSY", with a pause after each "BUSY"; the last reply must hold
  // "ACK" (31 otherwise).
  bool Park(const char* command);
  // Reopens the link (10) and waits up to kStartupReportTimeoutMs for
  // "Device Started - OK" (102 otherwise); closes the link.
  bool ConfirmStartup(int port);

  // The older download of the model, for a remote without "GVCF": the link
  // and the file of `transfer` are open.
  virtual bool OlderDownload(CTransfer& transfer) = 0;
  // Where the "GVCF" reply puts the upload's address and length.
  struct UploadFields {
    int address;
    int length;
  };
  virtual UploadFields GvcfUploadFields() const = 0;
};
