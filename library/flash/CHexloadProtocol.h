// The boot loader's frame protocol: one channel per command code with its
// retries, the time-outs counted in ticks (each command's from the command
// table, HexloadCommands.h), the byte-wise frame receiver, and the transfer
// parameters of each target kind.
//
// One command is awaited at a time (the current channel). A command is sent
// at most four times, each time after its time-out ran out; an answer (the
// acknowledgement byte 0x90 or a reply frame) completes it and the next
// queued channel goes out. Framing errors drop what follows until the line
// has been quiet for three ticks.
//
// The identify command is a poll with a time-out of one tick: a boot loader
// that answers later than that sends its identify reply when the poll has
// already timed out and a job may have started. Such a late identify reply,
// arriving while a job is queued and the identify command is not the one
// awaited, is dropped: taken as an answer it would end the job's command and
// clear the busy flag, the job would send that command again, and from then
// on every answer would be paired with the request before its own.
//
// Runs on the flash link thread only, except SetTargetKind, which the caller
// runs before the link opens; the module object serialises the two.
#pragma once

#include <cstdint>
#include <vector>

#include "library/flash/CHexloadJobs.h"
#include "library/flash/HexloadTypes.h"
#include "library/flash/IHexloadLink.h"
#include "library/flash/IHexloadProtocol.h"

class CHexloadProtocol : public IHexloadCommands {
 public:
  // `link` sends the frames, `answers` hears acknowledgements, replies and
  // time-outs; the busy flag lives in `jobs`.
  CHexloadProtocol(IHexloadTransmitter& link, IHexloadAnswers& answers, CHexloadJobs& jobs);
  CHexloadProtocol(const CHexloadProtocol&) = delete;
  CHexloadProtocol& operator=(const CHexloadProtocol&) = delete;

  // Frame mode, receive limit and transfer parameters of a target kind (1
  // serial, 2 USB HID, any other full-speed USB); clears every channel's
  // retries and the current channel.
  void SetTargetKind(int kind);

  // IHexloadCommands
  void SendCommand(int command, const void* data, int length) override;
  void Rearm(int command, int ticks, int usbReadTimeoutMs) override;
  int TargetKind() const override { return m_targetKind; }
  const HexloadTransfer& Transfer() const override { return m_transfer; }

  // Once per tick: the hold-off after a framing error, then the current
  // command's time-out (send again, or give up after the fourth sending).
  void TimeoutTick();

  // The frame receiver: false refuses the byte (the link then drops the rest
  // of its chunk).
  bool OnByte(std::uint8_t byte);
  // On the USB links a frame must arrive whole within one chunk.
  void SetRxChunkLength(int length) { m_chunkLength = length; }

  // For tests and the trace.
  int CurrentChannel() const { return m_current; }
  int RetriesLeft(int command) const;
  int FrameMode() const { return m_transfer.frameMode; }
  int HoldOff() const { return m_holdOff; }

 private:
  struct Channel {
    std::vector<std::uint8_t> data;
    std::uint8_t retries = 0;
  };
  enum class State {
    kIdle,
    kLength,
    kLengthRepeat,
    kLengthHigh,
    kLengthHighRepeat,
    kLengthLow,
    kLengthLowRepeat,
    kSecondStart,
    kControl,
    kReserved,
    kCommand,
    kData,
    kCheck,
    kEnd,
  };

  static bool ValidChannel(int command) { return command >= 0 && command < hexload::kChannelCount; }
  void SendFrame(int command);
  void Complete(int command);
  void PickNext();
  // A reply to an identify poll that timed out while a job is queued (see above).
  bool IsLateIdentifyReply() const;
  // A framing error: quiet for three ticks, back to idle, byte refused.
  bool Reset();

  IHexloadTransmitter& m_link;
  IHexloadAnswers& m_answers;
  CHexloadJobs& m_jobs;

  int m_targetKind = HEXLOAD_TARGET_FULLUSB;
  HexloadTransfer m_transfer = hexload::TransferFor(HEXLOAD_TARGET_FULLUSB);

  Channel m_channels[hexload::kChannelCount];
  int m_current = -1;
  int m_timeoutReload = 20;
  int m_timeoutLeft = 0;
  int m_savedRetries = 0;
  int m_holdOff = 0;
  std::vector<std::uint8_t> m_frame;  // scratch for the frame being sent

  State m_state = State::kIdle;
  std::uint8_t m_rxControl = 0;
  std::uint8_t m_rxReserved = 0;
  std::uint8_t m_rxCommand = 0;
  int m_rxLength = 0;
  int m_rxCount = 0;
  std::uint8_t m_rxSum = 0;
  std::uint8_t m_rxLengthHigh = 0;
  std::uint8_t m_rxLengthLow = 0;
  std::uint8_t m_rxData[hexload::kReceiveBufferSize] = {};
  int m_chunkLength = 0;
};
