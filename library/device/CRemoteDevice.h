// One connected remote of a known model, spoken to with the line-oriented
// ASCII command protocol of its application firmware.
//
// An exported call constructs the device object of its model family, runs one
// operation through it and destroys it. The device object creates the link
// its model's row names (DeviceModels.h) and owns it. The exports hand it
// the configuration base address and the misc upload length of the call;
// until then it holds its model's base and 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/device/DeviceModels.h"
#include "library/flash/CFlasher.h"
#include "library/link/CCommPort.h"

class CRemoteDevice {
 public:
  virtual ~CRemoteDevice();
  CRemoteDevice(const CRemoteDevice&) = delete;
  CRemoteDevice& operator=(const CRemoteDevice&) = delete;

  // The boot loader's rate of the model.
  virtual int GetBootBaudRate() { return m_model.bootBaud; }
  // Makes sure the remote's command interpreter listens ("DUMMY\n", answer N).
  virtual bool WakeUp();
  // Writes the command followed by CR LF; error 12 on a closed link. Input
  // the link holds back from an earlier answer is dropped first.
  virtual bool SendCommand(const std::string& command);
  // Everything the remote sends until a read comes back short.
  virtual std::string ReadReply();
  // Splits a reply into one field per line (from the line's first space on).
  virtual bool ParseReply(const std::string& reply);
  virtual std::string GetReplyField(int index);
  // Reads the 3-byte acknowledgement "ACK" (or "@CK").
  virtual bool ReadAck();
  // Infrared codes: send one (the code bytes follow the acknowledged
  // command), stop sending, learn one (*size: capacity in, learnt length out).
  virtual bool SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data);
  virtual bool StopIRCode();
  virtual bool LearnIRCode(bool modeB, void* buffer, int* size);
  virtual int GetProgress();
  virtual std::string GetJobName();
  virtual int GetDeviceType() { return m_model.type; }
  const DeviceModel& Model() const { return m_model; }

  // Where this call's configuration file lies, and how many bytes a misc
  // upload reads.
  std::uint32_t CfBase() const { return m_cfBase; }
  void SetCfBase(std::uint32_t address) { m_cfBase = address; }
  std::uint32_t MiscLength() const { return m_miscLength; }
  void SetMiscLength(std::uint32_t length) { m_miscLength = length; }

  // Configuration and firmware transfers. Each takes a file path and the
  // port, talks to the application firmware first where it has to (to check
  // the configuration area and hand over to the boot loader), then does the
  // flash work through the flasher on the same port. A failure records one
  // error code and returns false; the clean-up (image emptied, flasher
  // closed, file and link closed) runs however far the operation got.
  //
  // The configuration area into a file ("ULCF").
  virtual bool UploadCF(const std::string& path, int port);
  // m_miscLength bytes from the configuration base address into a file ("BOOT").
  virtual bool UploadMisc(const std::string& path, int port);
  // A configuration file after "DLCF" (the remote erases its area itself).
  virtual bool DownloadCF(const std::string& path, int port);
  // The updater's configuration download; here DownloadCF_NoAPPErase.
  virtual bool DownloadCFbyUpdater(const std::string& path, int port);
  // A file at the configuration base address; no hand-over command: the
  // boot loader must come by itself (reset button).
  virtual bool DownloadMisc(const std::string& path, int port);
  // A configuration file after "BOOT", clearing with ClearTarget.
  virtual bool DownloadCF_NoAPPErase(const std::string& path, int port);
  // A firmware image (S-records or Intel hex) after "BOOT".
  virtual bool DownloadMOT(const std::string& path, int port);
  // The same two without the application: the boot loader already runs.
  virtual bool RepairCF(const std::string& path, int port);
  virtual bool RepairMOT(const std::string& path, int port);
  // A file at the program start over the boot loader link that CatchBoot or
  // Tavix_InitCom left open; error 70 at once when there is none.
  virtual bool DownloadMOTCF(const std::string& path, int port);
  // A file at the program start, the boot loader already running.
  virtual bool RepairMOTCF(const std::string& path, int port);
  // "DLCF" and its acknowledgement; error 30 when it cannot be sent.
  virtual bool SendDLCF();
  // The clear step of the transfers: the whole target or the file area, as
  // the model's row says.
  bool ClearTarget(CFlasher& flasher);
  // Run after a configuration is validated; nothing to do here.
  virtual bool FinishSegment(const char* segmentId);
  // Run between closing the link and opening the flasher; nothing here.
  virtual void BeforeBootOpen() {}
  // Makes a remote whose boot loader runs start its application; nothing
  // to do for models that restart by themselves.
  virtual bool RebootUsingBoot(int port);

  // The boot loader's identification, "ProductID: %s , BootVersion: %d",
  // read through the flasher from a remote whose boot loader runs (no
  // command of the command protocol). port < 1 fails without an error code;
  // error 70 when the boot loader does not answer, 101 when its
  // identification cannot be read. Nothing is written on failure.
  bool GetBootInformationFromBOOT(char* buffer, int port);
  // Opens the flasher on a remote whose boot loader already runs and leaves
  // the boot loader's link open. Records no error code.
  bool CatchBoot(int port);
  // Opens `flasher` on `port` at the boot loader's rate, on the flash link
  // of the device type's model, waiting up to `waitMs` for the boot loader.
  // Records nothing.
  bool OpenFlasher(CFlasher& flasher, int port, std::uint32_t waitMs = CFlasher::kBootWaitMs);

  // Up to `sends` attempts of SendCommand followed by ReadReply, stopping at
  // the first non-empty reply.
  std::string ObtainReply(const std::string& command, int sends);

  // Field `index` of the last parsed reply as a number (0 when missing).
  int ReplyFieldNumber(int index);

  CCommPort* Port() { return m_port.get(); }
  const std::vector<std::string>& ReplyFields() const { return m_replyFields; }

  // A reply longer than this is a remote that never stops talking; it is
  // dropped rather than collected for ever.
  static constexpr std::size_t kMaxReplyLength = 4096;
  // Learnt IR codes are read into a work buffer of at least 1024 bytes; a
  // remote announcing more than this is not believed.
  static constexpr int kMaxLearntLength = 65536;

 protected:
  // The link is made for the model's row.
  explicit CRemoteDevice(const DeviceModel& model);

  // Every fixed pause of the protocol goes through here, so that a test can
  // count it instead of waiting.
  virtual void Pause(std::uint32_t ms);

  std::vector<std::string> m_replyFields;
  std::unique_ptr<CCommPort> m_port;

 private:
  const DeviceModel& m_model;
  std::uint32_t m_cfBase;
  std::uint32_t m_miscLength = 0;
};
