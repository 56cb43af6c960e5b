/*
 * Encodes the boot loader's frames and decodes the host's frames byte by byte. Feed buffers
 * incoming bytes and passes them one at a time to the state machine in Take. A completed frame is
 * handed out; a framing error rewinds Feed to just after the failed frame's first byte. Between
 * calls, only an unfinished frame's bytes stay buffered.
 */
#include "BootFrames.h"

namespace qor::sim {

std::size_t MaxFrameData(FrameMode mode) {
  switch (mode) {
    case FrameMode::kSerial:
      return 250;
    case FrameMode::kHid:
      return 1028;
    case FrameMode::kFullSpeed:
      break;
  }
  // kFullSpeed, and any value outside the enumeration, gets the largest limit.
  return 4120;
}

std::string EncodeBootFrame(FrameMode mode, std::uint8_t control, std::uint8_t command,
                            const std::vector<std::uint8_t>& data) {
  std::string frame;
  // The eleven bytes cover the overhead of the four-byte length form: start, four length bytes,
  // start, control, reserved, command, check and end.
  frame.reserve(data.size() + 11);
  frame += static_cast<char>(kFrameStart);
  const std::size_t length = data.size();
  if (mode == FrameMode::kSerial) {
    // Serial mode writes the length as a single byte, twice.
    frame += static_cast<char>(length);
    frame += static_cast<char>(length);
  } else {
    // For example, a length of 1028 (0x0404) is written as 0x04 0x04 0x04 0x04: the high byte
    // twice, then the low byte twice.
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length);
    frame += static_cast<char>(length);
  }
  frame += static_cast<char>(kFrameStart);
  frame += static_cast<char>(control);
  frame += '\0';  // reserved
  frame += static_cast<char>(command);
  // The reserved byte is always zero, so control, command and data make up the whole check sum;
  // the char cast keeps it modulo 256.
  unsigned sum = control + command;
  for (std::uint8_t b : data) {
    frame += static_cast<char>(b);
    sum += b;
  }
  frame += static_cast<char>(sum);
  frame += static_cast<char>(kFrameEnd);
  return frame;
}

void CBootFrameReceiver::Reset(FrameMode mode) {
  m_mode = mode;
  m_state = State::kIdle;
  m_pending.clear();
  m_next = 0;
  m_start = 0;
  m_errors = 0;
}

void CBootFrameReceiver::Feed(const std::uint8_t* data, std::size_t size, std::vector<CBootFrame>& frames) {
  m_pending.insert(m_pending.end(), data, data + size);
  while (m_next < m_pending.size()) {
    // Each frame attempt starts at the byte taken in the idle state, so m_start marks where a
    // rewind resumes.
    if (m_state == State::kIdle) m_start = m_next;
    const std::uint8_t byte = m_pending[m_next++];
    switch (Take(byte)) {
      case Step::kTaken:
        break;
      case Step::kFrame:
        frames.push_back(std::move(m_frame));
        m_frame = CBootFrame{};
        m_start = m_next;
        break;
      case Step::kError:
        ++m_errors;
        // Look again from the byte after this frame's start (a stray byte
        // in the idle state is simply passed).
        m_state = State::kIdle;
        // For example, in serial mode 0x68 0x05 0x06 fails at the length repeat with m_start 0, so
        // scanning resumes at byte 1 and a valid frame starting there is still found.
        m_next = m_start + 1;
        m_start = m_next;
        break;
    }
  }
  // Only the bytes of a frame in progress are kept.
  const std::size_t drop = m_state == State::kIdle ? m_next : m_start;
  // When idle, all bytes taken are spent and dropped. Mid-frame, the bytes from m_start on are
  // kept for a possible rewind, and both indexes shift to match.
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(drop));
  m_next -= drop;
  m_start -= drop;
}

CBootFrameReceiver::Step CBootFrameReceiver::Take(std::uint8_t byte) {
  switch (m_state) {
    case State::kIdle:
      if (byte != kFrameStart) return Step::kError;
      m_state = m_mode == FrameMode::kSerial ? State::kLength : State::kLengthHigh;
      return Step::kTaken;
    case State::kLength:
      if (byte > MaxFrameData(m_mode)) return Step::kError;
      m_length = byte;
      m_state = State::kLengthRepeat;
      return Step::kTaken;
    case State::kLengthRepeat:
      if (byte != m_length) return Step::kError;
      m_state = State::kSecondStart;
      return Step::kTaken;
    case State::kLengthHigh:
      // The high byte alone is not limited; the limit applies once the whole length is known.
      m_high = byte;
      m_state = State::kLengthHighRepeat;
      return Step::kTaken;
    case State::kLengthHighRepeat:
      if (byte != m_high) return Step::kError;
      m_state = State::kLengthLow;
      return Step::kTaken;
    case State::kLengthLow:
      m_low = byte;
      m_state = State::kLengthLowRepeat;
      return Step::kTaken;
    case State::kLengthLowRepeat:
      if (byte != m_low) return Step::kError;
      // For example, high 0x10 and low 0x18 give 4096 + 24 = 4120, which is allowed in full-speed
      // mode and is an error in HID mode.
      m_length = static_cast<std::size_t>(m_high) * 256 + m_low;
      if (m_length > MaxFrameData(m_mode)) return Step::kError;
      m_state = State::kSecondStart;
      return Step::kTaken;
    case State::kSecondStart:
      if (byte != kFrameStart) return Step::kError;
      m_state = State::kControl;
      return Step::kTaken;
    case State::kControl:
      // Only 0x00 and 0x80 pass; any bit set below the top bit is an error.
      if ((byte & 0x7F) != 0) return Step::kError;
      m_frame = CBootFrame{};
      m_frame.control = byte;
      m_frame.data.reserve(m_length);
      // The check sum restarts from the control byte, then takes the reserved byte, the command
      // and each data byte, wrapping at 256.
      m_sum = byte;
      m_state = State::kReserved;
      return Step::kTaken;
    case State::kReserved:
      m_sum = static_cast<std::uint8_t>(m_sum + byte);
      m_state = State::kCommand;
      return Step::kTaken;
    case State::kCommand:
      m_frame.command = byte;
      m_sum = static_cast<std::uint8_t>(m_sum + byte);
      // A zero length skips the data state and goes straight to the check byte.
      m_state = m_length == 0 ? State::kCheck : State::kData;
      return Step::kTaken;
    case State::kData:
      m_frame.data.push_back(byte);
      m_sum = static_cast<std::uint8_t>(m_sum + byte);
      if (m_frame.data.size() == m_length) m_state = State::kCheck;
      return Step::kTaken;
    case State::kCheck:
      if (byte != m_sum) return Step::kError;
      m_state = State::kEnd;
      return Step::kTaken;
    case State::kEnd:
      if (byte != kFrameEnd) return Step::kError;
      m_state = State::kIdle;
      return Step::kFrame;
  }
  return Step::kError;
}

}  // namespace qor::sim
