/*
 * Turns queued commands into frames sent through the link and parses the boot loader's answers one
 * byte at a time. SendCommand stores a command's data in its channel and sends it at once only
 * when no command is awaited; otherwise PickNext sends it later in channel order. An
 * acknowledgement byte or a reply frame runs Complete, which clears the channel and sends the next
 * queued one, and only then tells the answers sink. TimeoutTick resends the awaited frame or gives
 * up on it. A framing error sets a hold-off that any further byte restarts.
 */
#include "library/flash/CHexloadProtocol.h"

#include "library/flash/HexloadCommands.h"
#include "library/flash/HexloadFrame.h"

namespace hexload {

// Any target kind other than serial and HID, unknown values included, gets the last set, the same
// rule IsFullSpeed applies.
HexloadTransfer TransferFor(int targetKind) {
  switch (targetKind) {
    case HEXLOAD_TARGET_SERIAL: return {0, 250, 240, 120, 4096, 0xFFFFFF};
    case HEXLOAD_TARGET_HID: return {1, 1028, 1018, 120, 4096, 0xFFFFFF};
    default: return {2, 4120, 4000, 4000, 65532, 0x80000};
  }
}

}  // namespace hexload

using namespace hexload;

namespace {

bool IsFullSpeed(int targetKind) {
  return targetKind != HEXLOAD_TARGET_SERIAL && targetKind != HEXLOAD_TARGET_HID;
}

}  // namespace

CHexloadProtocol::CHexloadProtocol(IHexloadTransmitter& link, IHexloadAnswers& answers, CHexloadJobs& jobs)
    : m_link(link), m_answers(answers), m_jobs(jobs) {}

// Only retries and the current channel are reset; a leftover m_timeoutLeft does nothing, since
// TimeoutTick returns while m_current is negative.
void CHexloadProtocol::SetTargetKind(int kind) {
  m_targetKind = kind;
  m_transfer = TransferFor(kind);
  for (Channel& channel : m_channels) channel.retries = 0;
  m_current = -1;
}

int CHexloadProtocol::RetriesLeft(int command) const {
  return ValidChannel(command) ? m_channels[command].retries : 0;
}

// The busy flag, time-out reload and USB read time-out are set even for a command that has no
// channel, which then sends nothing. A command given while another is awaited only refills its
// channel and waits for PickNext.
void CHexloadProtocol::SendCommand(int command, const void* data, int length) {
  m_jobs.SetBusy(true);
  m_link.DiscardBuffer();

  const HexloadCommandInfo& info = CommandInfo(command);
  m_timeoutReload = IsFullSpeed(m_targetKind) ? info.fullSpeedTimeoutTicks : info.timeoutTicks;
  m_link.SetUsbReadTimeout(info.usbReadTimeoutMs);

  if (!ValidChannel(command)) return;
  Channel& channel = m_channels[command];
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (bytes != nullptr && length > 0) {
    channel.data.assign(bytes, bytes + length);
  } else {
    channel.data.clear();
  }
  channel.retries = kRetries;
  if (m_current < 0) SendFrame(command);
}

void CHexloadProtocol::SendFrame(int command) {
  Channel& channel = m_channels[command];
  m_current = command;
  m_timeoutLeft = m_timeoutReload;
  m_frame.clear();
  AppendFrame(m_frame, m_transfer.frameMode, kRequestControl, static_cast<std::uint8_t>(command),
              channel.data.data(), static_cast<int>(channel.data.size()));
  for (std::uint8_t byte : m_frame) m_link.PutByte(byte);
  m_link.SendBuffer();
  // Retries count the sendings still allowed, so the count is lowered after each frame goes out.
  if (channel.retries != 0) --channel.retries;
}

void CHexloadProtocol::Complete(int command) {
  m_timeoutLeft = 0;
  // Kept for Rearm, which restores the awaited command's remaining sendings after an answer.
  m_savedRetries = ValidChannel(m_current) ? m_channels[m_current].retries : 0;
  if (ValidChannel(command)) m_channels[command].retries = 0;
  if (command != m_current && ValidChannel(m_current)) m_channels[m_current].retries = 0;
  PickNext();
}

void CHexloadProtocol::PickNext() {
  // Round robin from the channel after the current one, skipping the current one; with current 3
  // it looks at 4, 5 and so on, wrapping round to 2.
  int next = m_current < 0 ? 0 : (m_current + 1) % kChannelCount;
  for (int looked = 0; looked < kChannelCount - 1; ++looked) {
    if (m_channels[next].retries != 0) {
      m_current = next;
      SendFrame(next);
      return;
    }
    next = (next + 1) % kChannelCount;
  }
  m_current = -1;
}

void CHexloadProtocol::Rearm(int command, int ticks, int usbReadTimeoutMs) {
  if (!ValidChannel(command)) return;
  m_current = command;
  m_channels[command].retries = static_cast<std::uint8_t>(m_savedRetries);
  m_timeoutReload = ticks;
  m_timeoutLeft = ticks;
  // A time-out of 0 keeps the USB read time-out already set.
  if (usbReadTimeoutMs != 0) m_link.SetUsbReadTimeout(usbReadTimeoutMs);
}

void CHexloadProtocol::TimeoutTick() {
  if (m_holdOff != 0) {
    --m_holdOff;
    return;
  }
  if (m_current < 0) return;
  if (m_timeoutLeft != 0) {
    if (--m_timeoutLeft != 0) return;
    // Worked case: retries 2 after a sending gives one more sending, leaving 1; the next run-out
    // then gives up. A current channel entered with no time-out left (for example Rearm with 0
    // ticks) gives up at the next tick.
    if (m_channels[m_current].retries > 1) {
      SendFrame(m_current);
      return;
    }
  }
  const int command = m_current;
  m_channels[command].retries = 0;
  m_answers.OnTimeout(command);
  PickNext();
}

bool CHexloadProtocol::IsLateIdentifyReply() const {
  return m_rxCommand == 0 && m_current != 0 && m_jobs.Count() > 0;
}

bool CHexloadProtocol::Reset() {
  m_holdOff = kHoldOffTicks;
  m_state = State::kIdle;
  return false;
}

bool CHexloadProtocol::OnByte(std::uint8_t byte) {
  if (m_holdOff != 0) {
    // Each byte during hold-off restarts it, so it ends only after kHoldOffTicks ticks without
    // input.
    m_holdOff = kHoldOffTicks;
    return false;
  }
  switch (m_state) {
    case State::kIdle:
      if (byte == kFrameStart) {
        // Frame mode 0 carries a single repeated length byte; the other modes a repeated high byte
        // and a repeated low byte.
        m_state = m_transfer.frameMode == 0 ? State::kLength : State::kLengthHigh;
      } else if (byte == kAck) {
        if (m_current >= 0) {
          const int command = m_current;
          // Complete may already send the next queued frame, so m_current has moved on by the time
          // OnAck runs.
          Complete(command);
          m_answers.OnAck(command);
        }
      } else {
        // A stray byte: the command is sent again at once.
        if (m_current >= 0) SendFrame(m_current);
        return false;
      }
      return true;
    case State::kLength:
      if (byte > m_transfer.receiveLimit) return Reset();
      m_rxLength = byte;
      m_rxCount = 0;
      m_state = State::kLengthRepeat;
      return true;
    case State::kLengthRepeat:
      if (byte != m_rxLength) return Reset();
      m_state = State::kSecondStart;
      return true;
    case State::kLengthHigh:
      m_rxLengthHigh = byte;
      m_state = State::kLengthHighRepeat;
      return true;
    case State::kLengthHighRepeat:
      if (byte != m_rxLengthHigh) return Reset();
      m_rxLength = m_rxLengthHigh * 256;
      m_state = State::kLengthLow;
      return true;
    case State::kLengthLow:
      m_rxLengthLow = byte;
      m_state = State::kLengthLowRepeat;
      return true;
    case State::kLengthLowRepeat:
      if (byte != m_rxLengthLow) return Reset();
      m_rxLength = m_rxLengthHigh * 256 + m_rxLengthLow;
      m_rxCount = 0;
      if (m_rxLength > m_transfer.receiveLimit) return Reset();
      // Worked case: with a 100-byte chunk, a length above 100 minus the frame overhead cannot be
      // complete, so the frame is dropped and the awaited frame is sent again at once.
      if (m_rxLength > m_chunkLength - FrameOverhead(m_transfer.frameMode)) {
        // The frame cannot be whole in this chunk: drop it and ask again.
        m_state = State::kIdle;
        if (m_current >= 0 && m_channels[m_current].retries != 0) SendFrame(m_current);
        return false;
      }
      m_state = State::kSecondStart;
      return true;
    case State::kSecondStart:
      if (byte != kFrameStart) return Reset();
      m_rxSum = 0;
      m_state = State::kControl;
      return true;
    case State::kControl:
      // Only bit 7 of the control byte may be set; the check sum covers control, reserved, command
      // and data bytes, modulo 256.
      if ((byte & 0x7F) != 0) return Reset();
      m_rxControl = byte;
      m_rxSum = static_cast<std::uint8_t>(m_rxSum + byte);
      m_state = State::kReserved;
      return true;
    case State::kReserved:
      m_rxReserved = byte;
      m_rxSum = static_cast<std::uint8_t>(m_rxSum + byte);
      m_state = State::kCommand;
      return true;
    case State::kCommand:
      m_rxCommand = byte;
      m_rxSum = static_cast<std::uint8_t>(m_rxSum + byte);
      m_state = m_rxLength == 0 ? State::kCheck : State::kData;
      return true;
    case State::kData:
      m_rxData[m_rxCount++] = byte;
      m_rxSum = static_cast<std::uint8_t>(m_rxSum + byte);
      if (m_rxCount == m_rxLength) m_state = State::kCheck;
      return true;
    case State::kCheck:
      // A frame whose check byte does not match was changed on the line: its
      // data must not reach a job (a read would save the changed bytes). It
      // is a framing error; the command is sent again after its time-out.
      if (byte != m_rxSum) return Reset();
      m_state = State::kEnd;
      return true;
    case State::kEnd:
      if (byte != kFrameEnd) return Reset();
      m_state = State::kIdle;
      // A reply without the reply bit in its control byte, or a late identify reply, is parsed but
      // completes nothing.
      if ((m_rxControl & kReplyControl) != 0 && !IsLateIdentifyReply()) {
        Complete(m_rxCommand);
        m_answers.OnReply(m_rxCommand, m_rxData, m_rxLength);
      }
      return true;
  }
  return false;
}
