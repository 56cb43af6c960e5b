// The seam between the frame protocol (channels, retries, time-outs) and the
// job procedures above it. Everything here runs on the flash link thread.
#pragma once

#include <cstdint>

#include "library/flash/HexloadTypes.h"

// What the job procedures ask of the protocol.
class IHexloadCommands {
 public:
  virtual ~IHexloadCommands() = default;
  // Queues `command` (0..22) with a copy of its `length` data bytes and sends
  // it at once when no command is awaiting its answer; sets the busy flag.
  virtual void SendCommand(int command, const void* data, int length) = 0;
  // After its acknowledgement, makes `command` the awaited one again with the
  // retries it had left, `ticks` ticks until it is sent again, and (when not
  // 0) a new full-speed USB read time-out.
  virtual void Rearm(int command, int ticks, int usbReadTimeoutMs) = 0;
  // The target kind of the open link and its transfer parameters.
  virtual int TargetKind() const = 0;
  virtual const HexloadTransfer& Transfer() const = 0;
};

// What the protocol hands up. A reply's data stays valid only during the call.
class IHexloadAnswers {
 public:
  virtual ~IHexloadAnswers() = default;
  // The acknowledgement byte for the awaited command.
  virtual void OnAck(int command) = 0;
  // A reply frame from the boot loader (control byte 0x80).
  virtual void OnReply(int command, const std::uint8_t* data, int length) = 0;
  // The command was sent four times without an answer.
  virtual void OnTimeout(int command) = 0;
};
