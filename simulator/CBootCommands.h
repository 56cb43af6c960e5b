// The boot loader's commands: what each one does to the flash and what it
// answers. CBootLoader takes the frames off the line and hands each of the
// host's frames here; the answers go back through it (where the answer
// faults act), the other faults are asked of CBootFaultInjector.
//
// Commands (all values little-endian):
//   0  identify: reply {u8 status 0, u32 version (bits 0..9), u8 n + boot
//      text, u8 n + product, region 0 start, length, region 1 start, length}
//   1  clear the whole flash: ack; after the clearing time the blank check's
//      result: reply 1 without data, or a command-4 frame {address, value}
//   2  program: serial and full-speed {u32 address, data}: ack, or reply
//      {u8 status, u32 address, u32 value} (1 illegal address, 2 could not
//      program); HID {u32 stream offset, stream bytes}: ack, or a reply
//   3  validate the program area: ack
//   5  checksum: without data starts (CRC := 0xFFFF), with {address, length}
//      adds a block; ack, then reply {u8 status, u32 CRC so far}. A block
//      asked for again right after itself is not added twice. The CRC is
//      checksum_variant's, park_checksum_variant's while parked.
//   8  read {u32 address, u16 count}: reply {u8 status, u32 address, count
//      (u16 on full-speed USB, else u8), data}; a blank range is sent as
//      count 0 without data
//   9  programming compression: reply {u32 block size, 'ZLIB'}
//   10 end of a compressed block: inflate and program it: ack, or reply as 2
//      (status 3: the block does not inflate)
//   11 reading compression: reply {u32 block size, 'ZLIB' or '_RLE'}
//   12 compress a block {u32 address, u32 length}: reply {u32 ratio x 100};
//      a block it cannot read is answered with the ack alone
//   13 a part of that block's stream {u32 offset, u16 length}: reply the bytes
//   14 clear the sectors of {u32 address, u32 length}: as 1; an illegal range
//      replies 14 {address, value}
//   17 find segment {id, 0}, 18 the header after segment {id, 0}, 20 the
//      header after {u32 address}: reply {u8 status (1 not found, 2 found),
//      u32 address}
//   19 set segment {id, 0} valid: ack, or reply {1, 0} when not found
//   21 reboot: ack; the remote restarts once the ack has left
//   22 start of the sector after {u32 address}: reply {u32 start}; ack for an
//      address outside the flash
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BootFrames.h"
#include "CBootFaultInjector.h"
#include "CRemoteState.h"

namespace qor::sim {

class CBootCommands {
 public:
  // Status bytes of the replies to programming and reading.
  static constexpr std::uint8_t kStatusIllegalAddress = 1;
  static constexpr std::uint8_t kStatusNotProgrammed = 2;
  static constexpr std::uint8_t kStatusBadBlock = 3;
  // Signatures as numbers (on the wire little-endian: 42 49 4C 5A, 45 4C 52 5F).
  static constexpr std::uint32_t kZlib = 0x5A4C4942;
  static constexpr std::uint32_t kRunLength = 0x5F524C45;

  // Where the commands' answers and trace lines go: the boot loader.
  class Answers {
   public:
    // The acknowledgement byte, due at `at`.
    virtual void Ack(std::uint32_t at) = 0;
    // A reply frame to `command`, due at `at`.
    virtual void Reply(int command, const std::vector<std::uint8_t>& data, std::uint32_t at) = 0;
    // A trace line, made only when someone reads it.
    virtual void Trace(const std::function<std::string()>& line) const = 0;

   protected:
    ~Answers() = default;
  };

  // All three must outlive the commands.
  CBootCommands(CRemoteState& state, CBootFaultInjector& faults, Answers& answers);

  // Starts afresh at `now`, in frame mode `mode`: nothing runs, no checksum or
  // block stream is under way.
  void Start(std::uint32_t now, FrameMode mode);
  // Carries out the host's frame heard at `now`, once an operation still
  // running is over. A frame that is not understood gets no answer.
  void Handle(const CBootFrame& frame, std::uint32_t now);

  // A long operation (clearing, a checksum block) runs until then.
  std::uint32_t BusyUntil() const { return m_busyUntil; }
  // Parked for a download, and the segment "CF" has been set valid.
  bool ConfigurationIn() const { return m_configurationIn; }

 private:
  void Identify(std::uint32_t at);
  void Clear(int command, std::uint32_t address, std::uint64_t length, bool whole, std::uint32_t at);
  void Program(const std::vector<std::uint8_t>& data, std::uint32_t at);
  void ProgramStream(const std::vector<std::uint8_t>& data, std::uint32_t at);
  void EndStreamBlock(std::uint32_t at);
  // Programs bytes after the checks of the program commands; answers `command`.
  void ProgramBytes(int command, std::uint32_t address, const std::uint8_t* bytes, std::size_t size,
                    std::uint32_t at);
  void Checksum(const std::vector<std::uint8_t>& data, std::uint32_t at);
  // The read fault: the Nth read answered gets one bit of its data changed.
  void FlipForFault(std::vector<std::uint8_t>& bytes);
  void Read(const std::vector<std::uint8_t>& data, std::uint32_t at);
  void ReadBlock(const std::vector<std::uint8_t>& data, std::uint32_t at);
  void ReadStream(const std::vector<std::uint8_t>& data, std::uint32_t at);
  void Segment(int command, const std::vector<std::uint8_t>& data, std::uint32_t at);

  void Ack(std::uint32_t at) { m_answers.Ack(at); }
  void Reply(int command, const std::vector<std::uint8_t>& data, std::uint32_t at) {
    m_answers.Reply(command, data, at);
  }
  void Trace(const std::function<std::string()>& line) const { m_answers.Trace(line); }

  // The first address of the range that the boot loader refuses, if any.
  std::optional<std::uint32_t> Illegal(std::uint32_t address, std::uint64_t length) const;
  // Flash changes of the firmware undo its validation.
  void Touched(std::uint32_t address, std::uint64_t length);

  CRemoteState& m_state;
  CBootFaultInjector& m_faults;
  Answers& m_answers;

  FrameMode m_mode = FrameMode::kSerial;
  std::uint32_t m_busyUntil = 0;   // a long operation runs until then
  bool m_configurationIn = false;  // parked for a download, and "CF" has been set valid

  // Checksum: the CRC so far, and the last block with the CRC before it.
  std::uint16_t m_crc = 0xFFFF;
  struct Block {
    std::uint32_t address;
    std::uint32_t length;
    std::uint16_t crcBefore;
  };
  std::optional<Block> m_lastBlock;

  std::vector<std::uint8_t> m_programStream;  // compressed programming: the block stream so far
  std::vector<std::uint8_t> m_readStream;     // compressed reading: the last block's stream
};

}  // namespace qor::sim
