/*
 * Implements the protocol shared by the USB-pipe models. ProbeGvcf finds out whether the firmware
 * answers "GVCF", and UploadCF then either parks the remote or falls back to "GCFI" and "BOOT"
 * before reading the area back through a CTransfer. The remaining methods pass open handles to the
 * model's older download or act through the boot loader.
 */
#include "library/device/CUsbPipeDevice.h"

#include "library/device/CTransfer.h"
#include "library/device/ConfigArea.h"
#include "library/flash/CFlasher.h"
#include "library/state/LastError.h"

namespace {

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

CUsbPipeDevice::Probe CUsbPipeDevice::ProbeGvcf() {
  Probe probe;
  // The loop stops at the first non-empty reply. An acknowledged send with an empty reply keeps
  // capable true and tries again, and a send that fails goes straight to the next attempt without
  // a pause.
  for (int attempt = 0; attempt < 5 && probe.reply.empty(); ++attempt) {
    if (!SendCommand("GVCF")) continue;
    if (ReadAck()) {
      probe.capable = true;
      probe.reply = ReadReply();
    } else {
      Pause(kProbePauseMs);
    }
  }
  return probe;
}

bool CUsbPipeDevice::Park(const char* command) {
  std::string reply;
  // BUSY, BUSY, ACK takes three sends and two pauses; a fourth BUSY gets no pause, and that last
  // reply decides the result.
  for (int send = 1; send <= 4; ++send) {
    if (!SendCommand(command)) return CTransfer::Fail(QorError::kCommandNotSent);
    m_port->SetTimeout(kParkReplyTimeoutMs, nullptr);
    reply = ReadReply();
    if (!Contains(reply, "BUSY")) break;
    if (send < 4) Pause(kBusyPauseMs);
  }
  return CTransfer::Check(Contains(reply, "ACK"), QorError::kNoAck);
}

bool CUsbPipeDevice::ConfirmStartup(int port) {
  if (!m_port->Open(port, CCommPort::kCommandTimeoutMs, CCommPort::kCommandBaud))
    return CTransfer::Fail(QorError::kPortOpenFailed);
  m_port->SetTimeout(kStartupReportTimeoutMs, nullptr);
  const std::string reply = ReadReply();
  // The link is closed before the reply is judged, so it never stays open.
  m_port->Close();
  return CTransfer::Check(Contains(reply, "Device Started - OK"), QorError::kNoValidData);
}

bool CUsbPipeDevice::UploadCF(const std::string& path, int port) {
  using enum CTransfer::Step;
  CTransfer transfer(*this, path, port);
  // kNew truncates the file before the remote is asked anything, so a failed upload leaves it
  // empty.
  if (!transfer.Run({kArg, kLnk, kNew})) return false;
  const Probe probe = ProbeGvcf();
  std::string reply = probe.reply;
  if (!probe.capable) {
    Pause(kProbePauseMs);
    reply = ObtainReply("GCFI", 5);
  }
  if (reply.empty()) return CTransfer::Fail(QorError::kCommandNotSent);
  if (!ParseReply(reply)) return CTransfer::Fail(QorError::kGcfiUnreadable);
  const UploadFields fields = GvcfUploadFields();
  const ConfigArea area = UploadArea(ReplyFields(), probe.capable, fields.address, fields.length, CfBase());
  if (area.code != QorError::kNone) return CTransfer::Fail(area.code);
  const std::int64_t length = area.end - area.start;
  // No code is recorded here.
  if (length < 1) return false;
  // A GVCF-capable remote is parked; any other must acknowledge "BOOT".
  if (probe.capable ? !Park("PARK UP") : !transfer.RunStep(kBot)) return false;
  if (!transfer.RunStep(kCls)) return false;
  if (!probe.capable) BeforeBootOpen();
  // Checked keeps area.start below 2^32, so the cast to 32 bits is exact.
  return transfer.RunStep(kFop) && transfer.ReadBack(length, static_cast<std::uint32_t>(area.start));
}

bool CUsbPipeDevice::DownloadCFbyUpdater(const std::string& path, int port) {
  using enum CTransfer::Step;
  CTransfer transfer(*this, path, port);
  return transfer.Run({kArg, kLnk, kFil}) && OlderDownload(transfer);
}

bool CUsbPipeDevice::FinishSegment(const char* segmentId) {
  // A handle of its own on the link that is open now; it opens nothing.
  CFlasher flasher;
  // Never opened here, so there is no ClearImage or Close to do.
  return flasher.SetSegmentValid(segmentId);
}

bool CUsbPipeDevice::RebootUsingBoot(int port) {
  CFlasher flasher;
  if (!OpenFlasher(flasher, port)) return CTransfer::Fail(QorError::kBootLoaderNotReached);
  flasher.Reboot();
  flasher.ClearImage();
  flasher.Close();
  BeforeBootOpen();
  return true;
}
