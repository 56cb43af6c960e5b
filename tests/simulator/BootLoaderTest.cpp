// The boot loader as a program fed bytes and time: frames in, answers out of
// its output queue at the ticks they are due. No transport, no sleeps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

#include "BootHost.h"
#include "simulator/CBootLoader.h"
#include "simulator/Crc16.h"
#include "simulator/ProgramArea.h"
#include "simulator/SegmentHeaders.h"

namespace qor::sim::test {
namespace {

// Flash base. Every address in these cases is kBase plus an offset, so the flash ends at 0x20000.
constexpr std::uint32_t kBase = 0x10000;

// 64 KiB of flash at 0x10000 in 16 sectors of 4 KiB, 10 ms to clear each.
CRemoteProfile SmallFlash() {
  CRemoteProfile p;
  // 0x10000 bytes split into 0x1000-byte sectors makes 16 sectors, so clearing all of them takes
  // 160 ms.
  p.flashSize = 0x10000;
  p.boot.flashBase = kBase;
  p.boot.sectorSize = 0x1000;
  p.boot.clearMsPerSector = 10;
  return p;
}

// CRC of a byte block in one pass from kCrc16Start, to compare with the 16-bit value in the
// loader's checksum replies.
std::uint16_t Crc(CrcVariant variant, const Bytes& bytes) {
  return Crc16Update(variant, kCrc16Start, bytes.data(), bytes.size());
}

// Drives CBootLoader with no transport. Bytes go in through Receive at the current now. Tick(now)
// followed by TakeDuePieces(now) collects what is due, so time passes only when a case raises now.
class BootLoaderUnit : public ::testing::Test {
 public:
  // The boot loader is built from *state and output, so state must exist first. Output is cleared
  // of anything left by a previous Start, since one case may restart the loader several times.
  // m_mode is set here so Send frames match the loader's mode.
  void Start(const CRemoteProfile& profile = SmallFlash(), int mode = 0) {
    m_mode = mode;
    state = std::make_unique<CRemoteState>(profile);
    boot = std::make_unique<CBootLoader>(*state, output);
    output.Clear();
    boot->Start(now, static_cast<FrameMode>(mode),
                CLineSettings::Make(115200, 8, CLineSettings::Parity::kOdd, 1));
  }
  void SendBytes(const std::string& bytes) {
    boot->Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now);
  }
  // Frames use m_mode, the mode the loader was started in; otherwise the receiver would read the
  // length bytes wrongly.
  void Send(int command, const Bytes& data = {}) { SendBytes(HostFrame(m_mode, command, data)); }
  // The pieces due by now, as they would go on the line.
  std::vector<std::string> TakeRaw() {
    // Tick first, so that timed work due by now (clearing, checksum, a restart) finishes and
    // queues its answers before they are taken.
    boot->Tick(now);
    return output.TakeDuePieces(now);
  }
  // The answers due by now; each is a piece of its own.
  std::vector<Answer> Take() {
    std::vector<Answer> answers;
    for (const std::string& piece : TakeRaw()) {
      const auto parsed = ParseAnswers(m_mode, piece);
      // Every piece must parse as exactly one whole answer. A piece that fails to parse adds
      // nothing and fails the case.
      EXPECT_TRUE(parsed && parsed->size() == 1) << "one whole answer per piece";
      if (parsed) answers.insert(answers.end(), parsed->begin(), parsed->end());
    }
    return answers;
  }
  // Send and take at the same now, so only immediate answers come back. Answers due later need now
  // raised and another Take.
  std::vector<Answer> Ask(int command, const Bytes& data = {}) {
    Send(command, data);
    return Take();
  }
  // Goes straight to state->flash, not through loader commands, for setting up contents and
  // checking results.
  void Write(std::uint32_t address, const Bytes& bytes) {
    state->flash.Write(address, bytes.data(), bytes.size());
  }
  Bytes Flash(std::uint32_t address, std::size_t n) const { return state->flash.Read(address, n); }

  // Time starts at 5000, not 0; cases only ever add to it.
  std::uint32_t now = 5000;
  COutputQueue output;
  std::unique_ptr<CRemoteState> state;
  std::unique_ptr<CBootLoader> boot;
  int m_mode = 0;
};

TEST_F(BootLoaderUnit, IdentifiesItselfWithVersionTextsAndRegionsInEveryFrameMode) {
  for (int mode : {0, 1, 2}) {
    CRemoteProfile p = SmallFlash();
    p.product = "Salmo";
    p.boot.region1Start = 0x1F000;
    p.boot.region1Length = 0x800;
    Start(p, mode);
    // Expected identify data: status 0, a 32-bit value, the length-prefixed boot text, the
    // length-prefixed product, then four 32-bit region words (flash base, flash size, region 1
    // start and length).
    Bytes expected{0};
    Le32(expected, 234);
    expected.push_back(9);
    for (char c : std::string("Boot 2.10")) expected.push_back(static_cast<std::uint8_t>(c));
    expected.push_back(5);
    for (char c : std::string("Salmo")) expected.push_back(static_cast<std::uint8_t>(c));
    for (std::uint32_t v : {kBase, 0x10000u, 0x1F000u, 0x800u}) Le32(expected, v);
    EXPECT_EQ(Ask(0), (std::vector<Answer>{Reply(0, expected)})) << "mode " << mode;
  }
  CRemoteProfile p = SmallFlash();
  p.boot.version = 233;
  p.boot.text = "BL";
  p.boot.programStart = 0x14000;
  Start(p);
  // The last 16 bytes are the four region words. At size - 16 is the program start 0x14000; at
  // size - 12 is region 0's length, 0x20000 - 0x14000 = 0xC000.
  const Answer a = Ask(0).at(0);
  EXPECT_EQ(Get32(a.data, 1), 233u);
  EXPECT_EQ(a.data[5], 2);
  EXPECT_EQ(Get32(a.data, a.data.size() - 16), 0x14000u);
  EXPECT_EQ(Get32(a.data, a.data.size() - 12), 0xC000u) << "region 0 runs to the flash's end";
}

TEST_F(BootLoaderUnit, ClearsWholeSectorsAndAnswersWhenTheClearingTimeIsOver) {
  Start();
  // The zero bytes span 0x10FF0..0x1100F: the last 16 bytes of sector 0 and the first 16 of sector
  // 1.
  Write(kBase + 0x0FF0, Bytes(0x20, 0x00));  // across sectors 0 and 1
  Write(kBase + 0x3000, Bytes(4, 0x00));     // sector 3
  // Clearing two bytes of sector 1 takes all of it, and 10 ms.
  EXPECT_EQ(Ask(14, Args32({kBase + 0x1800, 2})), std::vector<Answer>{Ack()});
  // The flash changes at once: sector 0's bytes keep their zeros and sector 1's read 0xFF,
  // although the reply is only due 10 ms later.
  Bytes expected(0x10, 0x00);
  expected.insert(expected.end(), 0x10, 0xFF);
  EXPECT_EQ(Flash(kBase + 0x0FF0, 0x20), expected);
  now += 9;
  EXPECT_TRUE(Take().empty());
  now += 1;
  EXPECT_EQ(Take(), std::vector<Answer>{Reply(14)});
  // A command that comes while the flash is cleared is answered after it.
  Send(1);
  Send(0);
  EXPECT_EQ(Take(), std::vector<Answer>{Ack()});
  now += 16 * 10 - 1;
  EXPECT_TRUE(Take().empty());
  now += 1;
  const auto answers = Take();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], Reply(1));
  EXPECT_EQ(answers[1].command, 0);
  EXPECT_EQ(state->flash.FirstNotBlank(kBase, 0x10000), std::nullopt);
  EXPECT_FALSE(state->programValid) << "clearing the program area undoes its validation";
  // Command 3 validates the program again.
  EXPECT_EQ(Ask(3), std::vector<Answer>{Ack()});
  EXPECT_TRUE(state->programValid);
}

TEST_F(BootLoaderUnit, ClearingReportsIllegalRangesAndBytesThatStayNotBlank) {
  CRemoteProfile p = SmallFlash();
  p.behaviour.boot.notBlankAt = kBase + 0x2345;
  Start(p);
  // 0x1F000 + 0x2000 passes the flash end at 0x20000, so the reply carries 0x20000 and 0. A zero
  // length is answered with an empty reply 14.
  EXPECT_EQ(Ask(14, Args32({kBase + 0xF000, 0x2000})),
            (std::vector<Answer>{Ack(), Reply(14, Args32({0x20000, 0}))}));
  EXPECT_EQ(Ask(14, Args32({kBase, 0})), (std::vector<Answer>{Ack(), Reply(14)}));
  // The blank check after clearing: the command-4 frame with the address and the byte.
  Send(14, Args32({kBase + 0x2000, 0x1000}));
  now += 10;
  EXPECT_EQ(Take(), (std::vector<Answer>{Ack(), Reply(4, Args32({kBase + 0x2345, 0x00}))}));
  p.behaviour.boot.notBlankAt.reset();
  p.behaviour.boot.illegalAddressAt = kBase + 0x5000;
  Start(p);
  // With illegalAddressAt inside the range, the reply names that address rather than the range's
  // start.
  EXPECT_EQ(Ask(14, Args32({kBase + 0x4000, 0x2000})),
            (std::vector<Answer>{Ack(), Reply(14, Args32({kBase + 0x5000, 0}))}));
}

// Data of a plain program frame: the 32-bit little-endian address, then the bytes to write.
Bytes ProgramFrame(std::uint32_t address, const Bytes& data) {
  Bytes d = Args32({address});
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

// Nine-byte status reply: status byte, 32-bit address, 32-bit value.
Bytes Status(std::uint8_t status, std::uint32_t address, std::uint32_t value) {
  Bytes d{status};
  Le32(d, address);
  Le32(d, value);
  return d;
}

TEST_F(BootLoaderUnit, ProgramsPlainFramesAndSaysWhyItCouldNot) {
  CRemoteProfile p = SmallFlash();
  p.behaviour.boot.failProgramAt = kBase + 0x105;
  p.behaviour.boot.illegalAddressAt = kBase + 0x204;
  Start(p);
  state->programValid = true;
  // A successful program frame gets only the acknowledgement, and it clears programValid.
  EXPECT_EQ(Ask(2, ProgramFrame(kBase + 0x10, {1, 2, 3})), std::vector<Answer>{Ack()});
  EXPECT_EQ(Flash(kBase + 0x10, 3), (Bytes{1, 2, 3}));
  EXPECT_FALSE(state->programValid);

  const struct {
    const char* what;
    std::uint32_t address;
    Bytes data;
    Bytes reply;
  } cases[] = {
      {"outside the flash", kBase + 0xFFFE, {1, 2, 3}, Status(1, 0x20000, 0)},
      {"below the flash", kBase - 1, {1}, Status(1, kBase - 1, 0)},
      {"an illegal address", kBase + 0x200, Bytes(8, 0), Status(1, kBase + 0x204, 0)},
      {"a byte that fails", kBase + 0x100, Bytes(8, 0x5A), Status(2, kBase + 0x105, 0xFF)},
      {"bits that would have to rise", kBase + 0x10, {1, 2, 0x0F}, Status(2, kBase + 0x12, 0x03)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(2, ProgramFrame(c.address, c.data)), std::vector<Answer>{Reply(2, c.reply)}) << c.what;
  }
  // The five bytes before the failing address 0x105 are written; the failing byte and those after
  // it stay 0xFF.
  EXPECT_EQ(Flash(kBase + 0x100, 8), (Bytes{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xFF, 0xFF, 0xFF}))
      << "programming stops at the byte that fails";
  EXPECT_TRUE(Ask(2, {1, 2, 3}).empty()) << "a frame without an address gets no answer";
}

// Checksum reply data: status 0, then the 16-bit CRC widened to 32 bits.
Bytes CrcReply(std::uint16_t crc) {
  Bytes d{0};
  Le32(d, crc);
  return d;
}

TEST_F(BootLoaderUnit, ChecksumAddsTheRequestedBlocksOnceEach) {
  for (CrcVariant variant : {CrcVariant::kNormal, CrcVariant::kReflected}) {
    CRemoteProfile p = SmallFlash();
    p.boot.checksumVariant = variant;
    p.boot.checksumMs = 30;
    Start(p);
    Bytes image;
    for (int i = 0; i < 0x1800; ++i) image.push_back(static_cast<std::uint8_t>(i * 7));
    Write(kBase + 0x100, image);
    // Command 5 without arguments answers 0xFFFF. Each block after it continues one running CRC,
    // so every variant starts with this call.
    EXPECT_EQ(Ask(5), (std::vector<Answer>{Ack(), Reply(5, CrcReply(0xFFFF))}));
    const Bytes first(image.begin(), image.begin() + 0x1000);
    EXPECT_EQ(Ask(5, Args32({kBase + 0x100, 0x1000})), std::vector<Answer>{Ack()});
    now += 29;
    EXPECT_TRUE(Take().empty()) << "the reply comes when the block is computed";
    // The host asks for the block again (its answer was late): counted once.
    Send(5, Args32({kBase + 0x100, 0x1000}));
    now += 1;
    // At 30 ms the first block's reply and the repeat's acknowledgement come out together. The
    // repeat's own reply, 30 ms later, has the same CRC: the block was not added a second time.
    EXPECT_EQ(Take(), (std::vector<Answer>{Reply(5, CrcReply(Crc(variant, first))), Ack()}));
    now += 30;
    EXPECT_EQ(Take(), std::vector<Answer>{Reply(5, CrcReply(Crc(variant, first)))});
    // The last block runs past the image into blank flash.
    Bytes covered = image;
    covered.insert(covered.end(), 0x100, 0xFF);
    // Block 0x1100..0x1A00 continues the running CRC. The 0x1800-byte image ends at 0x1900, so the
    // CRC covers the image plus 0x100 blank bytes: 0x1000 + 0x900 = 0x1900.
    Send(5, Args32({kBase + 0x1100, 0x900}));
    now += 30;
    EXPECT_EQ(Take(), (std::vector<Answer>{Ack(), Reply(5, CrcReply(Crc(variant, covered)))}));
  }
  // Parked for a configuration transfer, the newer firmware's variant counts.
  for (Parking parking : {Parking::kDownload, Parking::kUpload}) {
    Start();
    state->parking = parking;
    // A fresh checksum, then 3 blank bytes; while parked the reply uses the reflected variant
    // although the profile's is normal.
    Ask(5);
    EXPECT_EQ(Ask(5, Args32({kBase, 3})),
              (std::vector<Answer>{Ack(), Reply(5, CrcReply(Crc(CrcVariant::kReflected, Bytes(3, 0xFF))))}));
  }
  CRemoteProfile p = SmallFlash();
  p.behaviour.boot.checksumDiffers = true;
  Start(p);
  Ask(5);
  // checksumDiffers flips the lowest bit of the reported CRC.
  EXPECT_EQ(Ask(5, Args32({kBase, 3})),
            (std::vector<Answer>{Ack(), Reply(5, CrcReply(Crc(CrcVariant::kNormal, Bytes(3, 0xFF)) ^ 1))}));
}

TEST_F(BootLoaderUnit, ReadsPlainWithTheCountOfItsFrameMode) {
  for (int mode : {0, 2}) {
    Start(SmallFlash(), mode);
    Write(kBase + 0x20, {0xA0, 0xA1, 0xA2});
    // Read command 8: 32-bit address and 16-bit count.
    const auto read = [&](std::uint32_t address, std::uint16_t count) {
      Bytes d = Args32({address});
      Le16(d, count);
      return Ask(8, d);
    };
    const auto reply = [&](std::uint8_t status, std::uint32_t address, const Bytes& data,
                           std::uint16_t count) {
      Bytes d{status};
      Le32(d, address);
      // The reply's count field is 16 bits in full-speed mode and 8 bits in the other modes.
      if (mode == 2) {
        Le16(d, count);
      } else {
        d.push_back(static_cast<std::uint8_t>(count));
      }
      d.insert(d.end(), data.begin(), data.end());
      return std::vector<Answer>{Reply(8, d)};
    };
    // 0x1F is blank and precedes the three written bytes, and 0x23 is blank again, so five bytes
    // come back: FF A0 A1 A2 FF.
    EXPECT_EQ(read(kBase + 0x1F, 5), reply(0, kBase + 0x1F, {0xFF, 0xA0, 0xA1, 0xA2, 0xFF}, 5)) << mode;
    EXPECT_EQ(read(kBase + 0x100, 120), reply(0, kBase + 0x100, {}, 0)) << "blank goes as count 0";
    EXPECT_EQ(read(kBase + 0xFFF0, 120), reply(1, kBase + 0xFFF0, {}, 0)) << "past the flash's end";
  }
  Start(SmallFlash(), 2);
  Bytes d = Args32({kBase});
  Le16(d, 4000);
  Write(kBase, Bytes(4000, 0x33));
  const auto answers = Ask(8, d);
  ASSERT_EQ(answers.size(), 1u);
  // The count sits after status and address, at offset 5. With the two count bytes the header is 7
  // bytes, so all 4000 bytes fit in one reply.
  EXPECT_EQ(Get16(answers[0].data, 5), 4000);
  EXPECT_EQ(answers[0].data.size(), 7u + 4000u);
}

// The host's side of compressed programming: the block stream in parts of
// at most 1018 bytes, then command 10.
std::vector<Answer> SendBlock(BootLoaderUnit& t, std::uint32_t address, const Bytes& plain,
                              Bytes* packed = nullptr) {
  // Compresses the whole block with zlib. The stream is the address, the compressed size and the
  // compressed bytes; each part is prefixed by its offset in that stream.
  uLongf size = ::compressBound(plain.size());
  Bytes compressed(size);
  ::compress(compressed.data(), &size, plain.data(), plain.size());
  compressed.resize(size);
  // A replacement packing also sets the size word, since the stream is built after the swap.
  if (packed != nullptr) compressed = *packed;
  Bytes stream = Args32({address, static_cast<std::uint32_t>(compressed.size())});
  stream.insert(stream.end(), compressed.begin(), compressed.end());
  std::vector<Answer> answers;
  for (std::size_t at = 0; at < stream.size(); at += 1018) {
    Bytes part = Args32({static_cast<std::uint32_t>(at)});
    part.insert(part.end(), stream.begin() + at, stream.begin() + std::min(stream.size(), at + 1018));
    for (const Answer& a : t.Ask(2, part)) answers.push_back(a);
  }
  // Command 10 closes the block; its answer is the last one, which the error cases read with
  // back().
  for (const Answer& a : t.Ask(10)) answers.push_back(a);
  return answers;
}

TEST_F(BootLoaderUnit, ProgramsZlibBlocksOverHid) {
  CRemoteProfile p = SmallFlash();
  p.boot.programBlockSize = 0x2000;
  Start(p, 1);
  // Command 9 reports the program block size 0x2000 and a 32-bit tag.
  EXPECT_EQ(Ask(9, Args32({0, 0})), std::vector<Answer>{Reply(9, Args32({0x2000, 0x5A4C4942}))});
  Bytes plain;
  for (int i = 0; i < 0x2000; ++i) plain.push_back(static_cast<std::uint8_t>((i / 3) ^ (i >> 5)));
  const auto answers = SendBlock(*this, kBase + 0x3000, plain);
  EXPECT_EQ(answers, std::vector<Answer>(answers.size(), Ack()));
  // At least one stream part and command 10, each answered by a bare acknowledgement.
  EXPECT_GE(answers.size(), 2u);
  EXPECT_EQ(Flash(kBase + 0x3000, plain.size()), plain);

  // A block that does not inflate, one larger than the block size, and a
  // stream part that leaves a gap.
  Bytes garbage{0x78, 0x9C, 1, 2, 3, 4};
  EXPECT_EQ(SendBlock(*this, kBase, Bytes(10, 1), &garbage).back(), Reply(10, Status(3, kBase, 0)));
  // 0x2001 plain bytes exceed the 0x2000 block size, so command 10 fails with status 3.
  EXPECT_EQ(SendBlock(*this, kBase, Bytes(0x2001, 1)).back(), Reply(10, Status(3, kBase, 0)));
  // A part at offset 5000 into an empty stream would leave a gap, and is refused with status 3
  // naming the offset.
  EXPECT_EQ(Ask(2, Args32({5000, 0})), std::vector<Answer>{Reply(2, Status(3, 5000, 0))});
  p.behaviour.boot.inflateFails = true;
  Start(p, 1);
  EXPECT_EQ(SendBlock(*this, kBase, Bytes(10, 1)).back(), Reply(10, Status(3, kBase, 0)));
  // With inflateFails nothing is written; the flash stays blank.
  EXPECT_EQ(Flash(kBase, 1), Bytes{0xFF});
}

// Reads [address, address + length) with commands 11, 12 and 13 as the host
// does, in parts of 120 bytes; returns the block's stream.
Bytes ReadBlock(BootLoaderUnit& t, std::uint32_t address, std::uint32_t length,
                std::uint32_t* ratio = nullptr) {
  // Command 12 opens the block. A single non-acknowledgement reply carries the ratio as its first
  // word; the acknowledgement alone means the block cannot be read.
  const auto started = t.Ask(12, Args32({address, length}));
  if (started.size() != 1 || started[0].ack) return {};
  if (ratio != nullptr) *ratio = Get32(started[0].data, 0);
  Bytes stream;
  for (;;) {
    Bytes request = Args32({static_cast<std::uint32_t>(stream.size())});
    // The total is unknown until the stream's first 8 bytes (address and length) have arrived, so
    // 120 bytes are asked for. After that the total is the length word + 8. For example, length
    // 300 gives 308: requests of 120, 120 and 68, then n = 0 ends the loop.
    const std::uint32_t total = stream.size() >= 8 ? Get32(stream, 4) + 8 : 120;
    const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint32_t>(120, total - stream.size()));
    if (n == 0) break;
    Le16(request, n);
    const auto part = t.Ask(13, request);
    if (part.size() != 1 || part[0].ack) return {};
    stream.insert(stream.end(), part[0].data.begin(), part[0].data.end());
  }
  return stream;
}

TEST_F(BootLoaderUnit, ReadsCompressedBlocksWithZlibOrTheRunLengthCode) {
  for (const auto compression :
       {CBootProfile::ReadCompression::kZlib, CBootProfile::ReadCompression::kRunLength}) {
    CRemoteProfile p = SmallFlash();
    p.boot.readCompression = compression;
    p.boot.readBlockSize = 0x1000;
    Start(p, 1);
    const bool zlib = compression == CBootProfile::ReadCompression::kZlib;
    // Command 11 reports the read block size and a tag that depends on the compression.
    EXPECT_EQ(Ask(11), std::vector<Answer>{Reply(11, Args32({0x1000, zlib ? 0x5A4C4942u : 0x5F524C45u}))});
    Bytes content(0x300, 0x00);
    for (int i = 0; i < 0x100; ++i) content[i] = static_cast<std::uint8_t>(i);
    Write(kBase + 0x500, content);
    std::uint32_t ratio = 0;
    const Bytes stream = ReadBlock(*this, kBase + 0x500, 0x1000, &ratio);
    ASSERT_GE(stream.size(), 8u);
    EXPECT_EQ(Get32(stream, 0), kBase + 0x500);
    EXPECT_EQ(Get32(stream, 4), stream.size() - 8);
    // The ratio is the plain size times 100 divided by the compressed size, using integer
    // division.
    EXPECT_EQ(ratio, 0x1000u * 100 / (stream.size() - 8));
    Bytes plain;
    if (zlib) {
      plain.resize(0x1000);
      uLongf size = plain.size();
      ASSERT_EQ(::uncompress(plain.data(), &size, stream.data() + 8, stream.size() - 8), Z_OK);
      plain.resize(size);
    } else {
      plain = DecodeRunLength(Bytes(stream.begin() + 8, stream.end()));
    }
    // The decoded block must equal the flash: 0x100 counting bytes, 0x200 zeros, and blank 0xFF up
    // to 0x1000.
    EXPECT_EQ(plain, Flash(kBase + 0x500, 0x1000));
    // Blocks it cannot read are answered with the acknowledgement alone.
    EXPECT_EQ(Ask(12, Args32({kBase, 0x1001})), std::vector<Answer>{Ack()});
    EXPECT_EQ(Ask(12, Args32({kBase + 0xFF00, 0x200})), std::vector<Answer>{Ack()});
    Bytes past = Args32({10000});
    Le16(past, 120);
    EXPECT_EQ(Ask(13, past), std::vector<Answer>{Ack()});
  }
  CRemoteProfile p = SmallFlash();
  p.behaviour.boot.badReadBlock = true;
  Start(p, 1);
  Write(kBase, Bytes(0x800, 0x42));
  const Bytes stream = ReadBlock(*this, kBase, 0x800);
  ASSERT_GE(stream.size(), 8u);
  Bytes plain(0x800);
  uLongf size = plain.size();
  // badReadBlock sends a stream that zlib cannot inflate.
  EXPECT_NE(::uncompress(plain.data(), &size, stream.data() + 8, stream.size() - 8), Z_OK);
}

// Identifiers in segment commands end with a zero byte.
Bytes Id(const std::string& id) {
  Bytes b(id.begin(), id.end());
  b.push_back(0);
  return b;
}

TEST_F(BootLoaderUnit, FindsSegmentsSetsThemValidAndKnowsItsSectors) {
  Start();
  const Bytes cf = BuildSegmentHeader("CF", "01.00", 100, "2026- 3- 5", " 9: 7: 3");
  const Bytes db = BuildSegmentHeader("DB", "01.00", 0, "2026- 3- 5", " 9: 7: 3");
  Write(kBase + 0x4000, cf);
  Write(kBase + 0x6000, db);
  const auto found = [](std::uint32_t address) {
    Bytes d{2};
    Le32(d, address);
    return d;
  };
  // Found replies are status 2 with the segment address; missing is status 1 with address 0.
  const Bytes missing{1, 0, 0, 0, 0};
  EXPECT_EQ(Ask(17, Id("CF")), std::vector<Answer>{Reply(17, found(kBase + 0x4000))});
  EXPECT_EQ(Ask(17, Id("XX")), std::vector<Answer>{Reply(17, missing)});
  // Command 18 gives the segment after the one with that identifier: after CF comes DB; nothing
  // follows DB.
  EXPECT_EQ(Ask(18, Id("CF")), std::vector<Answer>{Reply(18, found(kBase + 0x6000))});
  EXPECT_EQ(Ask(18, Id("DB")), std::vector<Answer>{Reply(18, missing)});
  // Command 20 looks strictly after the address: from 0x14000 it finds DB at 0x16000, from 0x13FFF
  // it finds CF.
  EXPECT_EQ(Ask(20, Args32({kBase + 0x4000})), std::vector<Answer>{Reply(20, found(kBase + 0x6000))});
  EXPECT_EQ(Ask(20, Args32({kBase + 0x3FFF})), std::vector<Answer>{Reply(20, found(kBase + 0x4000))});
  EXPECT_EQ(Ask(19, Id("CF")), std::vector<Answer>{Ack()});
  EXPECT_TRUE(SegmentMarkedValid(state->flash, kBase + 0x4000));
  EXPECT_EQ(Ask(19, Id("BKUPCF")), std::vector<Answer>{Reply(19, missing)});
  EXPECT_TRUE(Ask(17, {'C', 'F'}).empty()) << "an identifier without its zero gets no answer";
  // Command 22 gives the start of the next sector: 0x14037 gives 0x15000. In the last sector it
  // gives the flash end, 0x20000. Below the flash there is only the acknowledgement.
  EXPECT_EQ(Ask(22, Args32({kBase + 0x4000 + 0x37})),
            std::vector<Answer>{Reply(22, Args32({kBase + 0x5000}))});
  EXPECT_EQ(Ask(22, Args32({kBase + 0xFFFF})), std::vector<Answer>{Reply(22, Args32({kBase + 0x10000}))});
  EXPECT_EQ(Ask(22, Args32({kBase - 1})), std::vector<Answer>{Ack()});
}

TEST_F(BootLoaderUnit, FrameFaultsDropCorruptDelayOrSilenceItsAnswers) {
  CRemoteProfile p = SmallFlash();
  p.behaviour.boot.dropAnswer = 2;
  Start(p);
  // dropAnswer = 2 loses only the second answer and counts it in answersLost.
  EXPECT_EQ(Ask(0).size(), 1u);
  EXPECT_TRUE(Ask(0).empty()) << "the second answer is lost";
  EXPECT_EQ(Ask(0).size(), 1u) << "only the second";
  EXPECT_EQ(state->answersLost, 1u);

  p = SmallFlash();
  p.behaviour.boot.corruptAnswer = 1;
  Start(p);
  Send(3);
  // The corrupted acknowledgement comes out as 0x91; ParseAnswers would read only 0x90 as one.
  EXPECT_EQ(TakeRaw(), std::vector<std::string>{"\x91"});
  Send(0);
  const auto raw = TakeRaw();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(static_cast<std::uint8_t>(raw[0].back()), 0x16) << "only the first answer";

  p = SmallFlash();
  p.behaviour.boot.answerDelayMs = 300;
  Start(p);
  EXPECT_TRUE(Ask(0).empty());
  now += 300;
  EXPECT_EQ(Take().size(), 1u);

  p = SmallFlash();
  p.behaviour.boot.identifyAfterMs = 2000;  // the reset button pressed late
  Start(p);
  now += 1999;
  // Before 2000 ms the identify is heard but not answered, as frameCounts shows.
  EXPECT_TRUE(Ask(0).empty());
  now += 1;
  EXPECT_EQ(Ask(0).size(), 1u);
  EXPECT_EQ(state->frameCounts[0], 2u) << "heard both";

  p = SmallFlash();
  p.behaviour.boot.silent = true;
  Start(p);
  EXPECT_TRUE(Ask(0).empty());
  // silent still records every frame it hears.
  EXPECT_EQ(state->frames.size(), 1u);

  p = SmallFlash();
  p.behaviour.boot.silentAfter = 2;  // silent in the middle of a job
  Start(p);
  EXPECT_EQ(Ask(0).size(), 1u);
  EXPECT_EQ(Ask(3).size(), 1u);
  EXPECT_TRUE(Ask(0).empty()) << "the third answer and every later one are not sent";
  EXPECT_TRUE(Ask(3).empty());
  // silentAfter = 2 answers two frames and then none, though all four are recorded.
  EXPECT_EQ(state->frames.size(), 4u) << "it still hears";
}

TEST_F(BootLoaderUnit, RestartsAfterTheRebootOrWhenTheHostHasGoneQuiet) {
  CRemoteProfile p = SmallFlash();
  p.boot.timeoutMs = 1000;
  Start(p);
  state->programValid = true;
  now += 5000;
  EXPECT_TRUE(TakeRaw().empty());
  // The quiet timeout only runs once a frame has arrived.
  EXPECT_FALSE(state->pendingSwitch) << "no restart before the host has spoken";
  Ask(0);
  // The restart comes exactly timeoutMs (1000) after the last frame, and needs a valid program.
  now += 999;
  Take();
  EXPECT_FALSE(state->pendingSwitch);
  now += 1;
  Take();
  ASSERT_TRUE(state->pendingSwitch);
  EXPECT_EQ(state->pendingSwitch->kind, CPendingSwitch::Kind::kRestart);

  // With a program that is not valid it waits for good.
  Start(p);
  state->programValid = false;
  Ask(0);
  now += 100000;
  Take();
  EXPECT_FALSE(state->pendingSwitch);
  // The reboot command restarts once its acknowledgement is out.
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  ASSERT_TRUE(state->pendingSwitch);
  EXPECT_EQ(state->pendingSwitch->kind, CPendingSwitch::Kind::kRestart);
}

// SmallFlash with a configuration space in it: the area at 0x14000 (8 KiB)
// and a sector for its backup in front of it, from 0x13000.
CRemoteProfile WithConfigurationSpace() {
  CRemoteProfile p = SmallFlash();
  // The area runs 0x14000..0x16000. The space starts one sector lower at 0x13000, so it spans
  // 0x13000..0x16000. Clearing takes no time here.
  p.cfAddress = kBase + 0x4000;
  p.cfCapacity = 0x2000;
  p.cfSpaceStart = kBase + 0x3000;
  p.boot.clearMsPerSector = 0;
  return p;
}

Bytes Header(const std::string& id) {
  return BuildSegmentHeader(id, "01.00", 100, "2026- 3- 5", " 9: 7: 3");
}

TEST_F(BootLoaderUnit, TheFirmwareIsTheProgramAreaWithoutTheConfigurationSpace) {
  Start(WithConfigurationSpace());
  Write(kBase + 0x8000, Bytes(0x100, 0x5A));
  Write(kBase + 0x7000, Header("DB"));
  // Command 3 records what the firmware holds; FirmwareHolds compares the current flash against
  // that record.
  EXPECT_EQ(Ask(3), std::vector<Answer>{Ack()});
  EXPECT_TRUE(FirmwareHolds(*state));

  // A configuration transfer: clearing the space, programming a configuration
  // and marking it valid neither needs nor undoes a validation.
  EXPECT_EQ(Ask(14, Args32({kBase + 0x3000, 0x3000})), (std::vector<Answer>{Ack(), Reply(14)}));
  Bytes cf = Header("CF");
  cf.resize(cf.size() + 100, 0x33);
  EXPECT_EQ(Ask(2, ProgramFrame(kBase + 0x4000, cf)), std::vector<Answer>{Ack()});
  EXPECT_EQ(Ask(19, Id("CF")), std::vector<Answer>{Ack()});
  EXPECT_TRUE(state->programValid);
  // Marking a segment of the firmware valid is the boot loader's own change.
  EXPECT_EQ(Ask(19, Id("DB")), std::vector<Answer>{Ack()});
  EXPECT_TRUE(FirmwareHolds(*state));
  // Bytes of the space changed behind its back do not matter; bytes of the
  // firmware do, although its record still says validated.
  Write(kBase + 0x3800, Bytes(8, 0x00));
  EXPECT_TRUE(FirmwareHolds(*state));
  // 0x18010 is firmware, so FirmwareHolds fails while programValid still reads true.
  Write(kBase + 0x8010, Bytes(1, 0x00));
  EXPECT_TRUE(state->programValid);
  EXPECT_FALSE(FirmwareHolds(*state));
  EXPECT_EQ(Ask(3), std::vector<Answer>{Ack()});
  EXPECT_TRUE(FirmwareHolds(*state)) << "validated again with the bytes it has now";

  // Clearing or programming a byte of the firmware undoes the validation,
  // also where a clear of the space takes a sector of the firmware with it.
  EXPECT_EQ(Ask(2, ProgramFrame(kBase + 0x9000, {0x01})), std::vector<Answer>{Ack()});
  EXPECT_FALSE(state->programValid);
  Ask(3);
  // Two bytes at 0x15FFF span sectors 0x15000 and 0x16000; the second lies past the space's end,
  // so validation is undone.
  EXPECT_EQ(Ask(14, Args32({kBase + 0x5FFF, 2})), (std::vector<Answer>{Ack(), Reply(14)}));
  EXPECT_FALSE(state->programValid) << "the sector from 0x16000 is firmware";
}

TEST_F(BootLoaderUnit, AParkedDownloadRestartsSoonOnceItsConfigurationIsIn) {
  const struct {
    Parking parking;
    bool cfValid;
    std::uint32_t quiet;  // boot_timeout
    std::uint32_t park;   // park_timeout
    std::uint32_t restartsAfter;
  } table[] = {
      {Parking::kDownload, true, 8000, 2000, 2000}, {Parking::kDownload, false, 8000, 2000, 8000},
      {Parking::kUpload, true, 8000, 2000, 8000},   {Parking::kNone, true, 8000, 2000, 8000},
      {Parking::kDownload, true, 8000, 0, 8000},    {Parking::kDownload, true, 0, 2000, 2000},
      {Parking::kDownload, true, 1000, 2000, 1000},
  };
  for (const auto& t : table) {
    CRemoteProfile p = WithConfigurationSpace();
    p.boot.timeoutMs = t.quiet;
    p.boot.parkTimeoutMs = t.park;
    Start(p);
    Write(kBase + 0x4000, Header("CF"));
    Write(kBase + 0x3000, Header("BKUPCF"));
    // Records a validation so the program counts as valid; without it no quiet restart would
    // happen.
    RecordValidation(*state);
    state->parking = t.parking;
    Ask(0);
    if (t.cfValid) Ask(19, Id("CF"));
    // Every frame counts as the host's activity: the backup's mark restarts the wait.
    now += 500;
    // This frame is the host's last, and the restart delay is measured from it: one ms short gives
    // no switch, the next ms gives one.
    Ask(19, Id("BKUPCF"));
    now += t.restartsAfter - 1;
    Take();
    EXPECT_FALSE(state->pendingSwitch) << t.restartsAfter;
    now += 1;
    Take();
    ASSERT_TRUE(state->pendingSwitch) << t.restartsAfter;
    EXPECT_EQ(state->pendingSwitch->kind, CPendingSwitch::Kind::kRestart);
  }
}

}  // namespace
}  // namespace qor::sim::test
