// The boot loader's frames, as the remote sees them: encoding of its answers
// and a byte-wise receiver for the host's commands.
//
// Frame: 0x68, the data length L, 0x68, control CT, reserved R, command K,
// L data bytes, check byte (CT + R + K + data) mod 256, 0x16. The length is
// one byte L twice in frame mode 0 (serial), and in modes 1 (USB HID) and 2
// (full-speed USB) four bytes: the high byte of L twice, then the low byte
// twice. Control 0x00 marks the host's frames, 0x80 the boot loader's
// replies. The acknowledgement is the single byte 0x90 instead of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qor::sim {

enum class FrameMode : int { kSerial = 0, kHid = 1, kFullSpeed = 2 };

constexpr std::uint8_t kFrameStart = 0x68;
constexpr std::uint8_t kFrameEnd = 0x16;
constexpr std::uint8_t kFrameAck = 0x90;
constexpr std::uint8_t kControlHost = 0x00;
constexpr std::uint8_t kControlReply = 0x80;

// Largest data length a frame of the mode may carry (both directions): 250,
// 1028 and 4120 bytes.
std::size_t MaxFrameData(FrameMode mode);

// The bytes of one frame. `data` must not exceed MaxFrameData (mode 0 also
// cannot say more than 255).
std::string EncodeBootFrame(FrameMode mode, std::uint8_t control, std::uint8_t command,
                            const std::vector<std::uint8_t>& data);

struct CBootFrame {
  std::uint8_t control = 0;
  std::uint8_t command = 0;
  std::vector<std::uint8_t> data;
};

// Takes the host's bytes one by one and hands out whole frames. Anything that
// does not make a frame (a stray byte, a length repeat that differs, a length
// above the mode's limit, a missing second 0x68, a control byte other than
// 0x00 and 0x80, a wrong check byte, an end byte other than 0x16) is a
// framing error: the bytes from the failed frame's second byte on are looked
// at again, so a whole frame that follows a broken one is still found.
class CBootFrameReceiver {
 public:
  explicit CBootFrameReceiver(FrameMode mode = FrameMode::kSerial) : m_mode(mode) {}

  // Forgets a frame in progress and starts over in `mode`.
  void Reset(FrameMode mode);
  // Feeds bytes; frames completed by them are appended to `frames`.
  void Feed(const std::uint8_t* data, std::size_t size, std::vector<CBootFrame>& frames);
  // Framing errors and stray bytes seen since the last Reset.
  std::uint64_t Errors() const { return m_errors; }
  // Bytes of an unfinished frame are held.
  bool MidFrame() const { return m_state != State::kIdle; }

 private:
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
    kEnd
  };
  enum class Step { kTaken, kError, kFrame };

  Step Take(std::uint8_t byte);

  FrameMode m_mode;
  State m_state = State::kIdle;
  std::vector<std::uint8_t> m_pending;  // bytes from the current frame's start on
  std::size_t m_start = 0;              // the current frame's first byte in m_pending
  std::size_t m_next = 0;               // next byte of m_pending to take
  std::size_t m_length = 0;
  std::uint8_t m_high = 0;
  std::uint8_t m_low = 0;
  std::uint8_t m_sum = 0;
  CBootFrame m_frame;
  std::uint64_t m_errors = 0;
};

}  // namespace qor::sim
