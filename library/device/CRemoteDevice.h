// One connected remote of a known model, spoken to with the line-oriented
// ASCII command protocol of its application firmware.
//
// An exported call constructs the device object of its model family, runs one
// operation through it and destroys it. The model class creates the link;
// the device object owns it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "library/link/CCommPort.h"

class CRemoteDevice {
 public:
  CRemoteDevice() = default;
  virtual ~CRemoteDevice();
  CRemoteDevice(const CRemoteDevice&) = delete;
  CRemoteDevice& operator=(const CRemoteDevice&) = delete;

  virtual int GetBootBaudRate() { return 57600; }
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
  virtual int GetDeviceType() { return -1; }
  virtual void BeforeBootOpen() {}

  // The boot loader's identification, "ProductID: %s , BootVersion: %d",
  // read through the flasher from a remote whose boot loader runs (no
  // command of the command protocol). port < 1 fails without an error code;
  // error 70 when the boot loader does not answer, 101 when its
  // identification cannot be read. Nothing is written on failure.
  bool GetBootInformationFromBOOT(char* buffer, int port);
  // Opens the flasher on a remote whose boot loader already runs and leaves
  // the boot loader's link open. Records no error code.
  bool CatchBoot(int port);

  // Up to `sends` attempts of SendCommand followed by ReadReply, stopping at
  // the first non-empty reply.
  std::string ObtainReply(const std::string& command, int sends);

  CCommPort* Port() { return m_port.get(); }
  const std::vector<std::string>& ReplyFields() const { return m_replyFields; }

  // A reply longer than this is a remote that never stops talking; it is
  // dropped rather than collected for ever.
  static constexpr std::size_t kMaxReplyLength = 4096;
  // Learnt IR codes are read into a work buffer of at least 1024 bytes; a
  // remote announcing more than this is not believed.
  static constexpr int kMaxLearntLength = 65536;

 protected:
  std::vector<std::string> m_replyFields;
  std::unique_ptr<CCommPort> m_port;
};
