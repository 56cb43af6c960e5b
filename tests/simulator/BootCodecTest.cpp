// The boot loader's codecs: CRC-16 in both variants, its frames, its
// receiver, and the run-length code against the host's decoder.
#include <gtest/gtest.h>

#include <random>

#include "BootHost.h"
#include "simulator/BootFrames.h"
#include "simulator/Crc16.h"
#include "simulator/RunLength.h"

namespace qor::sim::test {
namespace {

// Runs Crc16Update once from kCrc16Start over the whole string, so results fed in pieces can be
// compared with a single pass.
std::uint16_t Crc(CrcVariant variant, const std::string& text) {
  return Crc16Update(variant, kCrc16Start, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(BootCrc, BothVariantsGiveTheirCheckValues) {
  EXPECT_EQ(Crc(CrcVariant::kNormal, "abc"), 0xD278);
  EXPECT_EQ(Crc(CrcVariant::kReflected, "abc"), 0x61DA);
  // CRC-16/MCRF4XX's catalogue check value.
  EXPECT_EQ(Crc(CrcVariant::kReflected, "123456789"), 0x6F91);
  // Continuing over pieces is the same as over the whole.
  const std::string text = "123456789";
  // The first 4 bytes give an intermediate CRC, which goes back in as the start value for the
  // remaining 5; matching the one-pass result shows that the start argument carries the whole
  // state between calls.
  std::uint16_t c =
      Crc16Update(CrcVariant::kNormal, kCrc16Start, reinterpret_cast<const std::uint8_t*>(text.data()), 4);
  c = Crc16Update(CrcVariant::kNormal, c, reinterpret_cast<const std::uint8_t*>(text.data()) + 4, 5);
  EXPECT_EQ(c, Crc(CrcVariant::kNormal, text));
}

// Prints each byte as two upper-case hex digits and a space, then drops the last space, so bytes
// 0x68 0x00 give "68 00". An empty input stays empty. h holds two digits, the space and snprintf's
// terminator.
std::string Hex(const std::string& bytes) {
  std::string out;
  char h[4];
  for (unsigned char c : bytes) {
    std::snprintf(h, sizeof h, "%02X ", c);
    out += h;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(BootFrames, EncodeByFrameMode) {
  // Serial header 68 n n 68 with one length byte, then 80, 00 and command 0x15 (21). The check
  // byte is the low byte of the sum from the control byte on: 0x80 + 0x15 = 0x95. The end byte is
  // 16.
  EXPECT_EQ(Hex(EncodeBootFrame(FrameMode::kSerial, kControlReply, 21, {})), "68 00 00 68 80 00 15 95 16");
  EXPECT_EQ(Hex(EncodeBootFrame(FrameMode::kFullSpeed, kControlHost, 0, {})),
            "68 00 00 00 00 68 00 00 00 00 16");
  // Check byte: 0x02 + 0x10 + 0xAA + 0xBB = 0x177, low byte 0x77.
  EXPECT_EQ(Hex(EncodeBootFrame(FrameMode::kSerial, kControlHost, 2, {0x00, 0x00, 0x10, 0x00, 0xAA, 0xBB})),
            "68 06 06 68 00 00 02 00 00 10 00 AA BB 77 16");
  // With 0x123 data bytes in HID mode, the high byte 01 and the low byte 23 each appear twice.
  // Around the data come 11 bytes: 6 of header, control, the 00 byte, command, check and end.
  const std::vector<std::uint8_t> data(0x123, 0x01);
  const std::string hid = EncodeBootFrame(FrameMode::kHid, kControlReply, 13, data);
  EXPECT_EQ(Hex(hid.substr(0, 9)), "68 01 01 23 23 68 80 00 0D");
  EXPECT_EQ(hid.size(), data.size() + 11);
  // The test host's writer agrees.
  EXPECT_EQ(HostFrame(0, 2, {0x00, 0x00, 0x10, 0x00, 0xAA, 0xBB}),
            EncodeBootFrame(FrameMode::kSerial, kControlHost, 2, {0x00, 0x00, 0x10, 0x00, 0xAA, 0xBB}));
}

// The receiver appends each frame it completes to the vector and keeps a partial frame between
// calls. Only the frames finished by these bytes come back.
std::vector<CBootFrame> Feed(CBootFrameReceiver& r, const std::string& bytes) {
  std::vector<CBootFrame> frames;
  r.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), frames);
  return frames;
}

TEST(BootFrameReceiver, TakesFramesInAnyPiecesAndFindsTheNextAfterBrokenOnes) {
  CBootFrameReceiver r(FrameMode::kSerial);
  const std::string identify = HostFrame(0, 0);
  const std::string program = HostFrame(0, 2, {1, 2, 3, 4, 5});
  // Byte by byte.
  std::vector<CBootFrame> frames;
  // One byte at a time: nothing may come out until the final end byte arrives, and then exactly
  // one frame.
  for (char c : program) {
    for (auto& f : Feed(r, std::string(1, c))) frames.push_back(std::move(f));
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].command, 2);
  EXPECT_EQ(frames[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

  struct Case {
    const char* what;
    std::string before;
  };
  // Each broken variant changes one byte of the 14-byte program frame: the check byte is second
  // from last, the end byte is last, and index 2 is the second copy of the serial length.
  std::string badCheck = program;
  badCheck[badCheck.size() - 2] ^= 1;
  std::string badEnd = program;
  badEnd.back() = 0x17;
  std::string badRepeat = program;
  badRepeat[2] = 6;
  std::string cut =
      program.substr(0, 8);  // a frame that lost its end: the next frame's bytes come as its data
  const Case cases[] = {
      {"stray bytes", "\x01\x02\x16"},
      {"wrong check byte", badCheck},
      {"wrong end byte", badEnd},
      {"length repeat differs", badRepeat},
      {"control byte 0x01", HostFrame(0, 2, {}, 0x01)},
      {"a frame cut short", cut},
  };
  // A fresh receiver for each case, so no error count or partial frame carries over. The valid
  // identify frame after the damage must still come out alone, and the error counter must have
  // risen.
  for (const Case& c : cases) {
    CBootFrameReceiver fresh(FrameMode::kSerial);
    const auto got = Feed(fresh, c.before + identify);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].command, 0) << c.what;
    EXPECT_GT(fresh.Errors(), 0u) << c.what;
  }
}

TEST(BootFrameReceiver, KeepsToTheLimitsOfItsMode) {
  CBootFrameReceiver serial(FrameMode::kSerial);
  // Serial takes at most 250 data bytes, HID 1028 and full speed at least 4120. One byte more in
  // serial or HID gives no frame.
  EXPECT_EQ(Feed(serial, HostFrame(0, 2, Bytes(250, 0x11))).size(), 1u);
  EXPECT_EQ(Feed(serial, HostFrame(0, 2, Bytes(251, 0x11))).size(), 0u);
  CBootFrameReceiver hid(FrameMode::kHid);
  EXPECT_EQ(Feed(hid, HostFrame(1, 2, Bytes(1028, 0x11))).size(), 1u);
  EXPECT_EQ(Feed(hid, HostFrame(1, 2, Bytes(1029, 0x11))).size(), 0u);
  CBootFrameReceiver full(FrameMode::kFullSpeed);
  EXPECT_EQ(Feed(full, HostFrame(2, 2, Bytes(4120, 0x11))).size(), 1u);
  // A mode-0 frame means nothing to a two-byte-length receiver.
  EXPECT_EQ(Feed(full, HostFrame(0, 0)).size(), 0u);
}

// Expands (byte, count) pairs into one block: {{0x41, 8}, {0x42, 1}} gives eight 0x41 and then
// 0x42. A count of 0 adds nothing.
Bytes Runs(std::initializer_list<std::pair<std::uint8_t, std::size_t>> pieces) {
  Bytes out;
  for (const auto& [byte, count] : pieces) out.insert(out.end(), count, byte);
  return out;
}

TEST(RunLength, TheHostsDecoderGivesEveryBlockBack) {
  // The decoder's own examples first.
  EXPECT_EQ(DecodeRunLength({0x41, 0x41, 0x41, 0x05, 0x42}), Runs({{0x41, 8}, {0x42, 1}}));
  // Three 0x41 literals, count byte 0, then one more 0x41 adds 256: 3 + 0 + 256 = 259 copies. The
  // differing 0x42 ends the run and is a literal.
  EXPECT_EQ(DecodeRunLength({0x41, 0x41, 0x41, 0x00, 0x41, 0x42}), Runs({{0x41, 259}, {0x42, 1}}));

  const std::vector<Bytes> blocks = {
      {},
      {7},
      Runs({{1, 3}}),
      Runs({{1, 4}}),
      Runs({{1, 3}, {2, 1}}),
      Runs({{1, 258}}),
      Runs({{1, 260}}),
      Runs({{1, 3 + 512}}),  // a multiple of 256 at the end: one extension byte fewer
      Runs({{1, 3 + 768}}),
      Runs({{1, 3 + 256}, {2, 1}}),  // a multiple of 256 before another byte is plain
      Runs({{0xFF, 65520}}),
      Runs({{1, 2}, {2, 3}, {2, 0}, {1, 3}}),
      Runs({{5, 3}, {6, 3}, {6, 3}}),
      Runs({{0, 3}, {0, 0}, {3, 1}, {3, 2}, {0, 3}}),  // the count byte 0 equals the run byte
  };
  // Every block must survive EncodeRunLength followed by the host's decoder unchanged.
  for (const Bytes& block : blocks) {
    const Bytes encoded = EncodeRunLength(block.data(), block.size());
    EXPECT_EQ(DecodeRunLength(encoded), block) << "block of " << block.size() << " bytes";
  }
  // Arbitrary data with runs of every length up to a few hundred.
  std::mt19937 random(7);
  // Seed 7 makes the 200 blocks the same on every run. Bytes come only from 0..3, so neighbouring
  // runs often merge into longer ones.
  for (int round = 0; round < 200; ++round) {
    Bytes block;
    while (block.size() < 3000) {
      const std::uint8_t byte = static_cast<std::uint8_t>(random() % 4);
      const std::size_t length = random() % 3 == 0 ? random() % 600 : 1 + random() % 4;
      block.insert(block.end(), length, byte);
    }
    const Bytes encoded = EncodeRunLength(block.data(), block.size());
    const Bytes decoded = DecodeRunLength(encoded);
    // Exactly 259 equal bytes at the end cannot be written; they come out 256 longer.
    std::size_t tail = 1;
    while (tail < block.size() && block[block.size() - 1 - tail] == block.back()) ++tail;
    // 259 equal bytes at the end encode as three literals, count 0 and one extension byte. At end
    // of input the decoder sees an extended count of 256 and adds 256 more: 3 + 512 = 515 = 259 +
    // 256. Only the prefix is compared.
    if (tail == 259) {
      ASSERT_EQ(decoded.size(), block.size() + 256) << round;
      EXPECT_TRUE(std::equal(block.begin(), block.end(), decoded.begin())) << round;
    } else {
      ASSERT_EQ(decoded, block) << round;
    }
  }
  // The same 259-byte tail, this time after a run of other bytes, still decodes 256 bytes long.
  const Bytes unwritable = Runs({{1, 10}, {9, 259}});
  const Bytes decoded = DecodeRunLength(EncodeRunLength(unwritable.data(), unwritable.size()));
  ASSERT_EQ(decoded.size(), unwritable.size() + 256);
  EXPECT_TRUE(std::equal(unwritable.begin(), unwritable.end(), decoded.begin()));
}

}  // namespace
}  // namespace qor::sim::test
