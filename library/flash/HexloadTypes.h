// Constants of the boot loader's frame protocol and the flash link.
#pragma once

#include <cstdint>

// Link kinds of the flash link.
enum HexloadLinkKind : int {
  HEXLOAD_LINK_HID = 0,      // the remote's USB HID interface, through a CHidPort of the module's own
  HEXLOAD_LINK_COM = 1,      // serial ports COM1..COM15
  HEXLOAD_LINK_FULLUSB = 2,  // full-speed USB: a read pipe and a write pipe of the remote's USB driver
};

// Target kinds (CHexload::SetTargetKind); any other value is full-speed USB.
enum HexloadTargetKind : int {
  HEXLOAD_TARGET_SERIAL = 1,
  HEXLOAD_TARGET_HID = 2,
  HEXLOAD_TARGET_FULLUSB = 3,
  HEXLOAD_TARGET_FULLUSB_VARIANT2 = 4,
};

// Transfer parameters of a target kind.
struct HexloadTransfer {
  int frameMode = 2;                   // 0: one-byte length; 1, 2: two-byte length
  int receiveLimit = 4120;             // largest data length accepted in a received frame
  int programPerFrame = 4000;          // data bytes of one program frame
  int readPerRequest = 4000;           // data bytes asked for by one read request
  int checksumBlock = 65532;           // bytes of one checksum block
  std::uint32_t clearChunk = 0x80000;  // bytes cleared by one clear-chunk command
};

namespace hexload {

constexpr std::uint8_t kFrameStart = 0x68;
constexpr std::uint8_t kFrameEnd = 0x16;
constexpr std::uint8_t kAck = 0x90;
// Control byte of reply frames from the boot loader, and of the library's own.
constexpr std::uint8_t kReplyControl = 0x80;
constexpr std::uint8_t kRequestControl = 0x00;
constexpr int kChannelCount = 23;  // command codes 0..22
constexpr int kRetries = 5;        // a queued command is sent at most 4 times
constexpr int kReceiveBufferSize = 4120;
constexpr int kTransmitBufferSize = 4120;
constexpr int kLinkReadSize = 4096;
// Quiet ticks after a framing error before the receiver takes bytes again.
constexpr int kHoldOffTicks = 3;

// The transfer parameters of a target kind (kind 4 and every unknown value as 3).
HexloadTransfer TransferFor(int targetKind);

}  // namespace hexload
