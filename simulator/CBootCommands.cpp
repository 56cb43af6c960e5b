/*
 * Carries out the boot loader's frames against the flash and the state shared in CRemoteState, and
 * sends answers through Answers. Handle dispatches by command number, and each answer is timed
 * after any clear or checksum still running, which m_busyUntil records. Compressed programming is
 * a sequence: 9 empties the stream, HID-mode 2 frames add parts to it, and 10 inflates the stream
 * and programs it. Compressed reading is also a sequence: 12 packs a block into m_readStream and
 * 13 serves slices of it. Any change to the firmware ranges clears programValid.
 */
#include "CBootCommands.h"

#include <zlib.h>

#include <algorithm>

#include "COutputQueue.h"
#include "Crc16.h"
#include "ProfileValues.h"
#include "ProgramArea.h"
#include "RunLength.h"
#include "SegmentHeaders.h"

namespace qor::sim {

namespace {

// Largest compressed block stream the boot loader takes: its 8-byte header
// and the most a block of 65520 bytes may be compressed into.
constexpr std::size_t kMaxProgramStream = 8 + 65520;
// Longest checksum block it computes; the host asks for at most 65532.
constexpr std::uint32_t kMaxChecksumBlock = 0x1000000;
// Its longest identify texts.
constexpr std::size_t kMaxIdentifyText = 50;

// Reads four bytes little-endian; the caller must ensure at + 4 <= size. The top byte is widened
// before the shift so a value of 0x80 or more there does not overflow int: bytes 01 00 00 80 give
// 0x80000001.
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

std::uint16_t U16(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

// Appends the lowest byte first, so 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<std::uint8_t>& d, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<std::uint8_t>& d, std::uint16_t v) {
  d.push_back(static_cast<std::uint8_t>(v));
  d.push_back(static_cast<std::uint8_t>(v >> 8));
}

// {u8 status, u32 address, u32 value}: the answer of programming and clearing.
std::vector<std::uint8_t> StatusReply(std::uint8_t status, std::uint32_t address, std::uint32_t value) {
  std::vector<std::uint8_t> d{status};
  Put32(d, address);
  Put32(d, value);
  return d;
}

std::vector<std::uint8_t> SegmentReply(std::optional<std::uint32_t> found) {
  // Status 2 with the address when found, else status 1 with address 0.
  std::vector<std::uint8_t> d{static_cast<std::uint8_t>(found ? 2 : 1)};
  Put32(d, found.value_or(0));
  return d;
}

}  // namespace

CBootCommands::CBootCommands(CRemoteState& state, CBootFaultInjector& faults, Answers& answers)
    : m_state(state), m_faults(faults), m_answers(answers) {}

void CBootCommands::Start(std::uint32_t now, FrameMode mode) {
  m_mode = mode;
  // Busy until `now` means the first frame after a start is answered without delay.
  m_busyUntil = now;
  m_configurationIn = false;
  m_crc = kCrc16Start;
  m_lastBlock.reset();
  m_programStream.clear();
  m_readStream.clear();
}

void CBootCommands::Handle(const CBootFrame& frame, std::uint32_t now) {
  // Uses now and m_busyUntil, so a frame heard during a clear or checksum is answered only after
  // that operation's end tick.
  const std::uint32_t at = LaterTick(now, m_busyUntil);
  const std::vector<std::uint8_t>& data = frame.data;
  switch (frame.command) {
    case 0:
      Identify(at);
      return;
    case 1:
      Clear(1, m_state.flash.Base(), m_state.flash.Size(), true, at);
      return;
    case 2:
      // The same command number carries stream parts over HID and an address plus raw data on the
      // other links.
      if (m_mode == FrameMode::kHid) {
        ProgramStream(data, at);
      } else {
        Program(data, at);
      }
      return;
    case 3:
      RecordValidation(m_state);
      Ack(at);
      return;
    case 5:
      Checksum(data, at);
      return;
    case 8:
      Read(data, at);
      return;
    case 9: {
      m_programStream.clear();
      std::vector<std::uint8_t> reply;
      Put32(reply, m_state.profile.boot.programBlockSize);
      Put32(reply, kZlib);
      // Command 9 also empties any stream left over, so the next parts begin a fresh block.
      Reply(9, reply, at);
      return;
    }
    case 10:
      EndStreamBlock(at);
      return;
    case 11: {
      std::vector<std::uint8_t> reply;
      Put32(reply, m_state.profile.boot.readBlockSize);
      Put32(reply, m_state.profile.boot.readCompression == CBootProfile::ReadCompression::kZlib ? kZlib
                                                                                                : kRunLength);
      Reply(11, reply, at);
      return;
    }
    case 12:
      ReadBlock(data, at);
      return;
    case 13:
      ReadStream(data, at);
      return;
    case 14:
      // A wrong length leaves the switch and ends at the trace below, with no answer at all.
      if (data.size() != 8) break;
      Clear(14, U32(data, 0), U32(data, 4), false, at);
      return;
    case 17:
    case 18:
    case 19:
    case 20:
      Segment(frame.command, data, at);
      return;
    case 21:
      Ack(at);
      // The restart is due at the acknowledgement's own tick, so it happens only once that byte
      // has gone out.
      m_state.pendingSwitch = CPendingSwitch{CPendingSwitch::Kind::kRestart, at};
      return;
    case 22: {
      if (data.size() != 4) break;
      const std::uint32_t address = U32(data, 0);
      // The next sector start is 64-bit; when it would be 2^32 (the last sector reaches the top of
      // the address space) it cannot be sent, and the ack alone answers, as it does for an address
      // outside the flash.
      if (!m_state.flash.Contains(address, 1) || m_state.flash.NextSectorStart(address) > UINT32_MAX) {
        Ack(at);
        return;
      }
      std::vector<std::uint8_t> reply;
      Put32(reply, static_cast<std::uint32_t>(m_state.flash.NextSectorStart(address)));
      Reply(22, reply, at);
      return;
    }
    default:
      break;
  }
  Trace([&] { return "boot: command " + std::to_string(frame.command) + " not understood; no answer"; });
}

void CBootCommands::Identify(std::uint32_t at) {
  const CRemoteProfile& p = m_state.profile;
  std::vector<std::uint8_t> d{0};  // status: ready
  // Only bits 0 to 9 of the version go out: 0x1234 is sent as 0x234.
  Put32(d, p.boot.version & 0x3FF);
  const std::string texts[2] = {p.boot.text.empty() ? "Boot " + p.bootVersion : p.boot.text, p.product};
  for (const std::string& text : texts) {
    // Each text is cut to 50 bytes and preceded by its length byte, so the length always fits in a
    // u8.
    const std::size_t n = std::min(text.size(), kMaxIdentifyText);
    d.push_back(static_cast<std::uint8_t>(n));
    d.insert(d.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  }
  const auto [start, length] = ProgramRegion0(m_state.profile, m_state.flash);
  Put32(d, start);
  Put32(d, length);
  Put32(d, p.boot.region1Start);
  Put32(d, p.boot.region1Length);
  Reply(0, d, at);
}

void CBootCommands::Clear(int command, std::uint32_t address, std::uint64_t length, bool whole,
                          std::uint32_t at) {
  CFlashMemory& flash = m_state.flash;
  // The acknowledgement always goes first at `at`; the result follows either at once or when the
  // clearing is done.
  Ack(at);
  // A whole clear uses the flash's own base and size, so only a sector range is checked for
  // legality.
  if (!whole) {
    if (const auto bad = Illegal(address, length)) {
      // {u32 address, u32 value}: the range cannot be cleared from there on.
      std::vector<std::uint8_t> d;
      Put32(d, *bad);
      Put32(d, 0);
      Reply(command, d, at);
      return;
    }
  }
  // Zero length erases nothing and leaves m_busyUntil as it was.
  if (length == 0) {
    Reply(command, {}, at);
    return;
  }
  // Whole sectors go: from the start of the first to the end of the last.
  const std::uint32_t first = flash.SectorStart(address);
  // Computed in 64 bits with length at least 1, so there is no underflow. With 0x1000-byte
  // sectors, address 0x1100 and length 0x100 give first 0x1000 and end 0x2000.
  const std::uint64_t end = flash.NextSectorStart(static_cast<std::uint32_t>(address + length - 1));
  const std::uint32_t sectors = flash.SectorsTouched(address, length);
  if (whole) {
    flash.EraseAll();
  } else {
    flash.EraseSectors(address, length);
  }
  // Writing 0x00 into the byte a fault names lets the blank check below find it, as a real stuck
  // byte would be found.
  if (const auto stuck = m_faults.NotBlankAfterClear(first, end)) {
    const std::uint8_t zero = 0x00;
    flash.Write(*stuck, &zero, 1);
  }
  // Marks the whole erased span, not just the requested bytes, since every sector from first to
  // end was wiped.
  Touched(first, end - first);
  // (At most an hour, however large the flash.)
  const std::uint32_t done =
      at + static_cast<std::uint32_t>(std::min<std::uint64_t>(
               std::uint64_t{sectors} * m_state.profile.boot.clearMsPerSector, 3600000));
  m_busyUntil = done;
  // The blank check over everything erased.
  if (const auto notBlank = flash.FirstNotBlank(first, end - first)) {
    std::vector<std::uint8_t> d;
    Put32(d, *notBlank);
    Put32(d, flash.ByteAt(*notBlank));
    Reply(4, d, done);
  } else {
    Reply(command, {}, done);
  }
}

void CBootCommands::Program(const std::vector<std::uint8_t>& data, std::uint32_t at) {
  if (data.size() < 4) {
    Trace([] { return std::string("boot: program frame without an address; no answer"); });
    return;
  }
  ProgramBytes(2, U32(data, 0), data.data() + 4, data.size() - 4, at);
}

void CBootCommands::ProgramBytes(int command, std::uint32_t address, const std::uint8_t* bytes,
                                 std::size_t size, std::uint32_t at) {
  CFlashMemory& flash = m_state.flash;
  // An illegal range writes nothing and reports the first refused address with status 1.
  if (const auto bad = Illegal(address, size)) {
    Reply(command, StatusReply(kStatusIllegalAddress, *bad, 0), at);
    return;
  }
  // Marked before writing, so even a programming that fails invalidates the firmware.
  Touched(address, size);
  std::optional<std::uint32_t> failed;
  if (const auto failAt = m_faults.ProgramFailsAt(address, size)) {
    // Programming stops at the byte that fails; it keeps what it held.
    flash.Program(address, bytes, *failAt - address);
    failed = *failAt;
  } else {
    // Any failure reported here comes back as the first address that did not take its byte; the
    // reply sends the value now found there.
    failed = flash.Program(address, bytes, size);
  }
  if (failed) {
    Reply(command, StatusReply(kStatusNotProgrammed, *failed, flash.ByteAt(*failed)), at);
  } else {
    Ack(at);
  }
}

void CBootCommands::ProgramStream(const std::vector<std::uint8_t>& data, std::uint32_t at) {
  if (data.size() < 4) {
    Trace([] { return std::string("boot: stream frame without an offset; no answer"); });
    return;
  }
  const std::uint32_t offset = U32(data, 0);
  const std::size_t n = data.size() - 4;
  // Offset 0 throws away the parts of any earlier unfinished block.
  if (offset == 0) m_programStream.clear();  // a new block
  // Parts must join or overlap the stream so far, and the total is capped. With 100 bytes held,
  // offset 120 is refused with status 3, while offset 90 with 20 bytes grows the stream to 110.
  if (offset > m_programStream.size() || offset + n > kMaxProgramStream) {
    Reply(2, StatusReply(kStatusBadBlock, offset, 0), at);
    return;
  }
  // A part sent again overwrites itself.
  if (m_programStream.size() < offset + n) m_programStream.resize(offset + n);
  std::copy(data.begin() + 4, data.end(), m_programStream.begin() + offset);
  Ack(at);
}

void CBootCommands::EndStreamBlock(std::uint32_t at) {
  // Taking the stream out and emptying the member means a second end frame finds fewer than 8
  // bytes and gets status 3.
  const std::vector<std::uint8_t> stream = std::move(m_programStream);
  m_programStream.clear();
  if (stream.size() < 8) {
    Reply(10, StatusReply(kStatusBadBlock, 0, 0), at);
    return;
  }
  const std::uint32_t address = U32(stream, 0);
  const std::uint32_t compressed = U32(stream, 4);
  // The output buffer is one program block; a stream that inflates to more fails. On success,
  // plainLength becomes the real inflated size.
  std::vector<std::uint8_t> plain(m_state.profile.boot.programBlockSize);
  uLongf plainLength = plain.size();
  // The header's compressed length must match the bytes after the 8-byte header exactly, neither
  // more nor fewer.
  const bool whole = stream.size() - 8 == compressed;
  if (!whole || m_faults.InflateFails() ||
      ::uncompress(plain.data(), &plainLength, stream.data() + 8, compressed) != Z_OK) {
    Trace([&] { return "boot: the block for " + HexNumber(address) + " does not inflate"; });
    Reply(10, StatusReply(kStatusBadBlock, address, 0), at);
    return;
  }
  ProgramBytes(10, address, plain.data(), plainLength, at);
}

void CBootCommands::Checksum(const std::vector<std::uint8_t>& data, std::uint32_t at) {
  // Every checksum answer carries the running CRC, widened to u32 after the checksum fault has had
  // its say.
  const auto reply = [&](std::uint8_t status, std::uint32_t when) {
    std::vector<std::uint8_t> d{status};
    Put32(d, m_faults.ChecksumSent(m_crc));
    Reply(5, d, when);
  };
  // An empty frame restarts at kCrc16Start, forgets the last block, and answers with status 0 and
  // that starting CRC.
  if (data.empty()) {
    m_crc = kCrc16Start;
    m_lastBlock.reset();
    Ack(at);
    reply(0, at);
    return;
  }
  if (data.size() != 8) {
    Trace([] { return std::string("boot: checksum frame of a wrong length; no answer"); });
    return;
  }
  const std::uint32_t address = U32(data, 0);
  const std::uint32_t length = U32(data, 4);
  Ack(at);
  // An oversized block gets status 1 with the CRC unchanged, and sets no busy time.
  if (length > kMaxChecksumBlock) {
    reply(1, at);
    return;
  }
  // The host asks for a block again when its answer was late: it counts once.
  if (m_lastBlock && m_lastBlock->address == address && m_lastBlock->length == length)
    m_crc = m_lastBlock->crcBefore;
  m_lastBlock = Block{address, length, m_crc};
  const CrcVariant variant = m_state.parking == Parking::kNone ? m_state.profile.boot.checksumVariant
                                                               : m_state.profile.boot.parkChecksumVariant;
  // Reads at most 0x10000 bytes at a time, so a 16 MiB block never needs one big buffer: 0x18000
  // bytes go as 0x10000, then 0x8000.
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 0x10000));
    const std::vector<std::uint8_t> bytes = m_state.flash.Read(static_cast<std::uint32_t>(address + done), n);
    m_crc = Crc16Update(variant, m_crc, bytes.data(), bytes.size());
    done += n;
  }
  // The reply and any next frame wait checksumMs, however long the block was.
  const std::uint32_t ready = at + m_state.profile.boot.checksumMs;
  m_busyUntil = ready;
  reply(0, ready);
}

void CBootCommands::FlipForFault(std::vector<std::uint8_t>& bytes) {
  if (m_faults.FlipRead(bytes))
    Trace([] { return std::string("boot: fault: one bit of this read changed"); });
}

void CBootCommands::Read(const std::vector<std::uint8_t>& data, std::uint32_t at) {
  if (data.size() != 6) {
    Trace([] { return std::string("boot: read frame of a wrong length; no answer"); });
    return;
  }
  const std::uint32_t address = U32(data, 0);
  const std::uint16_t count = U16(data, 4);
  const bool wide = m_mode == FrameMode::kFullSpeed;
  const std::size_t header = wide ? 7 : 6;
  // Full-speed frames carry a u16 count after a 7-byte head; the others carry a u8 count after a
  // 6-byte head. The count is limited both by the frame's data room and by what the count field
  // can hold.
  const std::size_t maxCount = std::min<std::size_t>(MaxFrameData(m_mode) - header, wide ? 0xFFFF : 0xFF);
  std::vector<std::uint8_t> d;
  const auto head = [&](std::uint8_t status, std::uint16_t n) {
    d = {status};
    Put32(d, address);
    if (wide) {
      Put16(d, n);
    } else {
      d.push_back(static_cast<std::uint8_t>(n));
    }
  };
  // Both refusals send count 0 and no data: status 3 for too many bytes, status 1 for an illegal
  // range.
  if (count > maxCount) {
    head(kStatusBadBlock, 0);
  } else if (Illegal(address, count)) {
    head(kStatusIllegalAddress, 0);
  } else {
    std::vector<std::uint8_t> bytes = m_state.flash.Read(address, count);
    FlipForFault(bytes);
    // Tested after the bit flip, so a flipped bit in a blank range makes its data go out in full.
    const bool blank = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
    // A blank range goes as count 0: the host fills it with 0xFF itself.
    head(0, blank ? 0 : count);
    if (!blank) d.insert(d.end(), bytes.begin(), bytes.end());
  }
  Reply(8, d, at);
}

void CBootCommands::ReadBlock(const std::vector<std::uint8_t>& data, std::uint32_t at) {
  if (data.size() != 8) {
    Trace([] { return std::string("boot: read block frame of a wrong length; no answer"); });
    return;
  }
  const std::uint32_t address = U32(data, 0);
  const std::uint32_t length = U32(data, 4);
  // Cleared first, so a refused block leaves no stream for command 13 to serve.
  m_readStream.clear();
  if (length == 0 || length > m_state.profile.boot.readBlockSize || Illegal(address, length)) {
    // The acknowledgement alone tells the host the block cannot be read.
    Ack(at);
    return;
  }
  std::vector<std::uint8_t> plain = m_state.flash.Read(address, length);
  FlipForFault(plain);
  std::vector<std::uint8_t> packed;
  if (m_state.profile.boot.readCompression == CBootProfile::ReadCompression::kZlib) {
    // compressBound gives the worst-case size; the buffer is shrunk to the real size afterwards.
    uLongf size = ::compressBound(plain.size());
    packed.resize(size);
    if (::compress2(packed.data(), &size, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
      Ack(at);
      return;
    }
    packed.resize(size);
  } else {
    packed = EncodeRunLength(plain.data(), plain.size());
  }
  // The cut is applied before the header is built, so the stream's length field describes the
  // bytes actually held.
  m_faults.CutReadBlock(packed);
  Put32(m_readStream, address);
  Put32(m_readStream, static_cast<std::uint32_t>(packed.size()));
  m_readStream.insert(m_readStream.end(), packed.begin(), packed.end());
  std::vector<std::uint8_t> reply;
  // The ratio is length × 100 / packed size: 4096 bytes packed into 1024 give 400. An empty stream
  // reports 0 rather than dividing by zero.
  Put32(reply, packed.empty() ? 0 : static_cast<std::uint32_t>(std::uint64_t{length} * 100 / packed.size()));
  Reply(12, reply, at);
}

void CBootCommands::ReadStream(const std::vector<std::uint8_t>& data, std::uint32_t at) {
  if (data.size() != 6) {
    Trace([] { return std::string("boot: stream request of a wrong length; no answer"); });
    return;
  }
  const std::uint32_t offset = U32(data, 0);
  const std::size_t length = U16(data, 4);
  if (offset >= m_readStream.size()) {
    Ack(at);  // nothing there: the host's read fails
    return;
  }
  // The slice is the smallest of the requested length, what remains and the frame's data room: a
  // stream of 1000 bytes, offset 900 and length 512 give 100 bytes.
  const std::size_t n = std::min({length, m_readStream.size() - offset, MaxFrameData(m_mode)});
  Reply(13, {m_readStream.begin() + offset, m_readStream.begin() + static_cast<std::ptrdiff_t>(offset + n)},
        at);
}

void CBootCommands::Segment(int command, const std::vector<std::uint8_t>& data, std::uint32_t at) {
  CFlashMemory& flash = m_state.flash;
  if (command == 20) {
    if (data.size() != 4) return;
    const std::uint32_t address = U32(data, 0);
    // The highest address has no following header to search for, and address + 1 would wrap to 0,
    // so it is answered "not found".
    Reply(20, SegmentReply(address == UINT32_MAX ? std::nullopt : FindHeaderFrom(flash, address + 1)), at);
    return;
  }
  // The identifier ends at the first zero byte; anything after it is ignored.
  const auto zero = std::find(data.begin(), data.end(), 0);
  if (zero == data.end()) {
    Trace([] { return std::string("boot: segment identifier without its terminating zero; no answer"); });
    return;
  }
  const std::string id(data.begin(), zero);
  const std::optional<std::uint32_t> segment = FindSegment(flash, id);
  if (command == 17) {
    Reply(17, SegmentReply(segment), at);
  } else if (command == 18) {
    Reply(18, SegmentReply(segment ? FindHeaderFrom(flash, *segment + 1) : std::nullopt), at);
  } else if (segment) {
    // The mark is the boot loader's own change: a validated firmware stays validated.
    const std::uint32_t mark = *segment + static_cast<std::uint32_t>(kSegmentValidMark);
    const std::uint8_t before = flash.ByteAt(mark);
    MarkSegmentValid(flash, *segment);
    if (TouchesFirmware(FirmwareRanges(m_state.profile, flash), mark, 1)) {
      m_state.firmwareChecksum = AddByteChange(m_state.firmwareChecksum, mark, before, flash.ByteAt(mark));
    }
    // The trace fires only the first time; setting "CF" valid again leaves the flag set.
    if (id == "CF" && m_state.parking == Parking::kDownload) {
      if (!m_configurationIn)
        Trace([] { return std::string("boot: the parked download's configuration is in"); });
      m_configurationIn = true;
    }
    Ack(at);
  } else {
    Reply(19, SegmentReply(std::nullopt), at);
  }
}

std::optional<std::uint32_t> CBootCommands::Illegal(std::uint32_t address, std::uint64_t length) const {
  // The flash's own bounds are checked first, then the addresses a fault makes the boot loader
  // refuse.
  if (const auto outside = m_state.flash.FirstOutside(address, length)) return outside;
  return m_faults.IllegalAt(address, length);
}

void CBootCommands::Touched(std::uint32_t address, std::uint64_t length) {
  // Only ranges that overlap the firmware clear programValid; other flash changes leave it as it
  // was.
  if (TouchesFirmware(FirmwareRanges(m_state.profile, m_state.flash), address, length))
    m_state.programValid = false;
}

}  // namespace qor::sim
