// The frame protocol tick by tick: frames as they go out, the receiver fed
// byte by byte, retries and time-outs counted in ticks. No thread, no sleep.
#include "library/flash/CHexloadProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/flash/HexloadFrame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stands in for the transmitter. Bytes gather in a buffer and each SendBuffer records them as one
// frame, so tests see frames exactly as they would go out.
class RecordingLink : public IHexloadTransmitter {
 public:
  void PutByte(std::uint8_t byte) override {
    // Bytes past the transmit buffer size are dropped, so an overlong frame shows up cut short.
    if (m_buffer.size() < hexload::kTransmitBufferSize) m_buffer.push_back(byte);
  }
  void SendBuffer() override {
    // An empty buffer records nothing, so sent counts only frames that carried bytes.
    if (!m_buffer.empty()) sent.push_back(m_buffer);
    m_buffer.clear();
  }
  void DiscardBuffer() override { m_buffer.clear(); }
  void SetUsbReadTimeout(int ms) override { usbReadTimeout = ms; }

  std::vector<Bytes> sent;
  // 400 is the value the time-out cases expect when a command leaves the read time-out as it was.
  int usbReadTimeout = 400;

 private:
  Bytes m_buffer;
};

// Logs each answer as text ("ack N", "reply N length", "timeout N") so a test can compare the
// whole sequence at once.
class RecordingAnswers : public IHexloadAnswers {
 public:
  void OnAck(int command) override { events.push_back("ack " + std::to_string(command)); }
  void OnReply(int command, const std::uint8_t* data, int length) override {
    events.push_back("reply " + std::to_string(command) + " " + std::to_string(length));
    lastReply.assign(data, data + length);
  }
  void OnTimeout(int command) override { events.push_back("timeout " + std::to_string(command)); }

  std::vector<std::string> events;
  Bytes lastReply;
};

class FrameProtocol : public ::testing::Test {
 protected:
  void Use(int targetKind) { protocol.SetTargetKind(targetKind); }

  // Feeds bytes as one chunk; returns how many were taken before a refusal.
  std::size_t Feed(const Bytes& bytes) {
    // The protocol is told the chunk length before any byte arrives. On USB links it refuses a
    // frame whose length cannot fit in the chunk (see OnUsbLinksAFrameMustComeWholeInOneChunk).
    protocol.SetRxChunkLength(static_cast<int>(bytes.size()));
    std::size_t taken = 0;
    for (std::uint8_t byte : bytes) {
      // Stops at the first refused byte, so the count returned shows where the receiver gave up.
      if (!protocol.OnByte(byte)) break;
      ++taken;
    }
    return taken;
  }

  // Builds a reply with the same frame builder the protocol uses. Serial tests keep mode 0; the
  // HID tests pass mode 1.
  static Bytes Reply(int command, const Bytes& data, int mode = 0, std::uint8_t control = 0x80) {
    Bytes frame;
    hexload::AppendFrame(frame, mode, control, static_cast<std::uint8_t>(command), data.data(),
                         static_cast<int>(data.size()));
    return frame;
  }

  RecordingLink link;
  RecordingAnswers answers;
  CFlashReporter reporter;
  // Members are built in declaration order, and protocol is given link, answers and jobs at
  // construction, so all three must stay declared above it.
  CHexloadJobs jobs{reporter};
  CHexloadProtocol protocol{link, answers, jobs};
};

TEST_F(FrameProtocol, FramesOnTheWireAreByteExact) {
  Use(HEXLOAD_TARGET_SERIAL);
  const Bytes program = {0x00, 0x00, 0x10, 0x00, 0xAA, 0xBB};  // address 0x100000, then data
  protocol.SendCommand(2, program.data(), static_cast<int>(program.size()));
  ASSERT_EQ(link.sent.size(), 1u);
  // The check byte 0x77 is the low byte of the sum of the nine bytes after the second 0x68
  // (0x177), the same rule as S in the next test. The doubled length 0x06 counts only the six data
  // bytes.
  EXPECT_EQ(link.sent[0], (Bytes{0x68, 0x06, 0x06, 0x68, 0x00, 0x00, 0x02, 0x00, 0x00, 0x10, 0x00, 0xAA, 0xBB,
                                 0x77, 0x16}));
  // Sending marks the job queue busy even with no job queued.
  EXPECT_TRUE(jobs.Busy());

  CHexloadProtocol usb{link, answers, jobs};
  usb.SetTargetKind(HEXLOAD_TARGET_FULLUSB);
  usb.SendCommand(0, nullptr, 0);
  // The full-speed USB frame has a different header, and even an empty command 0 goes out as a
  // whole frame.
  EXPECT_EQ(link.sent.back(), (Bytes{0x68, 0x00, 0x00, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0x16}));
}

TEST_F(FrameProtocol, ReplyFramesCompleteTheCommandOnlyWithTheirCheckByte) {
  Use(HEXLOAD_TARGET_SERIAL);
  protocol.SendCommand(21, nullptr, 0);
  const Bytes empty = {0x68, 0x00, 0x00, 0x68, 0x80, 0x00, 0x15, 0x95, 0x16};  // S = 0x80 + 21
  EXPECT_EQ(Reply(21, {}), empty);
  EXPECT_EQ(Feed(empty), empty.size());
  EXPECT_EQ(answers.events, (std::vector<std::string>{"reply 21 0"}));
  EXPECT_EQ(protocol.CurrentChannel(), -1);

  // One bit changed on the line, in the data or in the check byte: the
  // frame is a framing error, and the command goes out again.
  protocol.SendCommand(22, nullptr, 0);
  const Bytes good = Reply(22, {0x00, 0x10, 0x00, 0x00});
  // Flips bit 0 once at index 7 (the first data byte) and once in the check byte. Either way every
  // byte before the check byte is taken and the check byte itself is refused.
  for (const std::size_t at : {std::size_t{7}, good.size() - 2}) {
    Bytes changed = good;
    changed[at] ^= 0x01;
    EXPECT_EQ(Feed(changed), good.size() - 2) << "refused at the check byte";
    EXPECT_EQ(answers.events.back(), "reply 21 0") << "no reply 22";
    // A refusal starts a hold-off of three ticks during which the receiver stays deaf; the loop
    // waits it out before the next try.
    EXPECT_EQ(protocol.HoldOff(), 3);
    while (protocol.HoldOff() != 0) protocol.TimeoutTick();
  }
  const std::size_t sends = link.sent.size();
  // Ticks until the time-out sends 22 again; the bound of 1000 ends the loop if no resend comes.
  for (int tick = 0; tick < 1000 && link.sent.size() == sends; ++tick) protocol.TimeoutTick();
  EXPECT_EQ(link.sent.back(), link.sent[sends - 1]) << "22 again";
  EXPECT_EQ(Feed(good), good.size());
  EXPECT_EQ(answers.events.back(), "reply 22 4");
  EXPECT_EQ(answers.lastReply, (Bytes{0x00, 0x10, 0x00, 0x00}));
}

TEST_F(FrameProtocol, AnEchoOfOurOwnFrameChangesNothing) {
  Use(HEXLOAD_TARGET_SERIAL);
  protocol.SendCommand(3, nullptr, 0);
  const Bytes echo = link.sent.back();
  // The echo is taken byte for byte, yet it produces no answer and channel 3 stays awaited.
  EXPECT_EQ(Feed(echo), echo.size());
  EXPECT_TRUE(answers.events.empty());
  EXPECT_EQ(protocol.CurrentChannel(), 3);
  // 40 ticks per try and four tries: the command goes out four times and is then declared timed
  // out, 160 ticks in all.
  for (int tick = 0; tick < 4 * 40; ++tick) protocol.TimeoutTick();
  EXPECT_EQ(answers.events, (std::vector<std::string>{"timeout 3"}));
  EXPECT_EQ(link.sent.size(), 4u) << "sent four times in all";
}

TEST_F(FrameProtocol, LengthAboveTheReceiveLimitResetsTheReceiver) {
  Use(HEXLOAD_TARGET_SERIAL);
  protocol.SendCommand(8, nullptr, 0);
  const Bytes longest = Reply(8, Bytes(250, 0x00));
  EXPECT_EQ(Feed(longest), longest.size());
  EXPECT_EQ(answers.events, (std::vector<std::string>{"reply 8 250"}));

  // 250 data bytes is the longest length accepted. 251 is refused at the length byte, so only the
  // start byte is taken and the hold-off begins.
  EXPECT_EQ(Feed({0x68, 251}), 1u) << "251 is refused";
  EXPECT_EQ(protocol.HoldOff(), 3);
}

TEST_F(FrameProtocol, FramingErrorsKeepTheLineDeafUntilThreeQuietTicks) {
  Use(HEXLOAD_TARGET_SERIAL);
  protocol.SendCommand(5, nullptr, 0);
  // The second length byte must repeat the first; 0x03 after 0x02 is refused, so two bytes are
  // taken.
  EXPECT_EQ(Feed({0x68, 0x02, 0x03}), 2u);  // length repeat differs
  EXPECT_EQ(protocol.HoldOff(), 3);
  protocol.TimeoutTick();
  protocol.TimeoutTick();
  // Any byte during the hold-off is refused and resets the count to three ticks.
  EXPECT_EQ(Feed({0x90}), 0u) << "a byte during the hold-off restarts it";
  EXPECT_EQ(protocol.HoldOff(), 3);
  for (int tick = 0; tick < 3; ++tick) protocol.TimeoutTick();
  // A lone 0x90 is an acknowledgement, as the events show.
  EXPECT_EQ(Feed({0x90}), 1u);
  EXPECT_EQ(answers.events, (std::vector<std::string>{"ack 5"}));
}

TEST_F(FrameProtocol, IdentifyIsSentFourTimesOneTickApartThenTimesOut) {
  Use(HEXLOAD_TARGET_SERIAL);
  protocol.SendCommand(0, nullptr, 0);
  std::vector<std::size_t> sentAfterTick;
  for (int tick = 1; tick <= 5; ++tick) {
    protocol.TimeoutTick();
    sentAfterTick.push_back(link.sent.size());
    EXPECT_EQ(answers.events.size(), tick >= 4 ? 1u : 0u) << "declared timed out on the fourth tick";
  }
  // Identify waits one tick per try. Ticks one to three each send it again, bringing the count to
  // 4, and the fourth tick declares the time-out with nothing more sent.
  EXPECT_EQ(sentAfterTick, (std::vector<std::size_t>{2, 3, 4, 4, 4}));
  EXPECT_EQ(answers.events, (std::vector<std::string>{"timeout 0"}));
}

TEST_F(FrameProtocol, TimeOutTicksFollowTheCommandAndTheLink) {
  struct Case {
    int targetKind;
    int command;
    int ticksToFirstRepeat;
    int usbReadTimeout;
  };
  // Each row gives a target kind, a command, the ticks until its first repeat and the USB read
  // time-out set when it goes out. For example, command 4 on full-speed USB repeats on tick 2 and
  // sets a 20000 ms read time-out.
  const Case cases[] = {
      {HEXLOAD_TARGET_SERIAL, 1, 40, 400},  {HEXLOAD_TARGET_HID, 15, 40, 20000},
      {HEXLOAD_TARGET_FULLUSB, 5, 3, 400},  {HEXLOAD_TARGET_FULLUSB, 4, 2, 20000},
      {HEXLOAD_TARGET_FULLUSB_VARIANT2, 8, 2, 400},
  };
  for (const Case& c : cases) {
    RecordingLink wire;
    RecordingAnswers heard;
    // A fresh protocol per case, so no channel or retry state carries over; jobs is shared, but no
    // job is queued.
    CHexloadProtocol p{wire, heard, jobs};
    p.SetTargetKind(c.targetKind);
    p.SendCommand(c.command, nullptr, 0);
    EXPECT_EQ(wire.usbReadTimeout, c.usbReadTimeout) << c.command;
    // Ticks up to one short of the expected count must leave the first send alone; the next tick
    // must send again.
    for (int tick = 1; tick < c.ticksToFirstRepeat; ++tick) p.TimeoutTick();
    EXPECT_EQ(wire.sent.size(), 1u) << c.command;
    p.TimeoutTick();
    EXPECT_EQ(wire.sent.size(), 2u) << c.command;
  }
}

TEST_F(FrameProtocol, AcknowledgementCompletesTheCurrentCommandOnly) {
  Use(HEXLOAD_TARGET_SERIAL);
  EXPECT_EQ(Feed({0x90}), 1u);
  EXPECT_TRUE(answers.events.empty()) << "a stray acknowledgement does nothing";

  protocol.SendCommand(1, nullptr, 0);
  // Only one command is awaited at a time; the second waits in the protocol until the first is
  // answered.
  protocol.SendCommand(3, nullptr, 0);  // waits: one command at a time
  EXPECT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(Feed({0x90}), 1u);
  EXPECT_EQ(answers.events, (std::vector<std::string>{"ack 1"}));
  ASSERT_EQ(link.sent.size(), 2u) << "the queued command goes out once the first is answered";
  // Index 6 of a serial frame holds the command number, as in the frame checked in
  // FramesOnTheWireAreByteExact.
  EXPECT_EQ(link.sent[1][6], 3);
  EXPECT_EQ(protocol.CurrentChannel(), 3);
}

// A boot loader slower than the identify poll's one-tick time-out: its
// identify replies come when a job runs. They must neither end the job's
// command nor let it be sent twice.
TEST_F(FrameProtocol, ALateIdentifyReplyLeavesTheJobsCommandAlone) {
  Use(HEXLOAD_TARGET_HID);
  // An identify reply in the mode-1 framing; its data is not checked here.
  const Bytes identify = Reply(0, {0x00, 0xEA, 0x00, 0x00, 0x00}, 1);
  protocol.SendCommand(0, nullptr, 0);
  for (int tick = 0; tick < 4; ++tick) protocol.TimeoutTick();
  EXPECT_EQ(answers.events, (std::vector<std::string>{"timeout 0"}));
  jobs.Push(HEXLOAD_JOB_CHECKSUM);
  protocol.SendCommand(5, nullptr, 0);

  EXPECT_EQ(Feed(identify), identify.size());
  EXPECT_EQ(protocol.CurrentChannel(), 5) << "still awaited";
  // The stray identify reply left the checksum command with all four tries.
  EXPECT_EQ(protocol.RetriesLeft(5), 4);
  const Bytes ack = {0x90};
  EXPECT_EQ(Feed(ack), 1u);
  // An identify reply between the acknowledgement and the checksum reply is also taken without
  // ending command 5.
  EXPECT_EQ(Feed(identify), identify.size()) << "between the acknowledgement and the reply";
  const Bytes checksum = Reply(5, {0x00, 0x12, 0x34, 0x00, 0x00}, 1);
  EXPECT_EQ(Feed(checksum), checksum.size());
  EXPECT_EQ(answers.events, (std::vector<std::string>{"timeout 0", "ack 5", "reply 5 5"}));
  // Four identify sends and one checksum send: none of the late replies caused a resend.
  EXPECT_EQ(link.sent.size(), 5u) << "four identify polls and one checksum command";

  // With no job queued a late reply is the answer the poll waits for.
  jobs.Abort();
  // Once the queue is empty, the same late identify reply is delivered as the answer to command 0.
  EXPECT_EQ(Feed(identify), identify.size());
  EXPECT_EQ(answers.events.back(), "reply 0 5");
}

TEST_F(FrameProtocol, AStrayByteSendsTheAwaitedCommandAgain) {
  Use(HEXLOAD_TARGET_SERIAL);
  // The literal "CF" is three bytes with its terminator, sent as command 17's data.
  protocol.SendCommand(17, "CF", 3);
  // 0x55 is refused at once and the awaited command goes out again unchanged; the 0x90 behind it
  // is never fed.
  EXPECT_EQ(Feed({0x55, 0x90}), 0u);
  EXPECT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[0], link.sent[1]);
}

TEST_F(FrameProtocol, OnUsbLinksAFrameMustComeWholeInOneChunk) {
  Use(HEXLOAD_TARGET_HID);
  protocol.SendCommand(13, nullptr, 0);
  const Bytes frame = Reply(13, Bytes(100, 0x42), 1);
  const Bytes firstPart(frame.begin(), frame.begin() + 50);
  // Four bytes are taken before the length shows that 100 data bytes cannot fit in this 50-byte
  // chunk.
  EXPECT_EQ(Feed(firstPart), 4u) << "refused at the length: the frame cannot be whole";
  EXPECT_EQ(link.sent.size(), 2u) << "and the command is sent again at once";
  // Unlike a framing error, this refusal starts no hold-off, so the whole frame in the next chunk
  // is taken.
  EXPECT_EQ(protocol.HoldOff(), 0);
  EXPECT_EQ(Feed(frame), frame.size());
  EXPECT_EQ(answers.events, (std::vector<std::string>{"reply 13 100"}));
}

TEST_F(FrameProtocol, ARearmedChannelWaitsItsTicksWithTheRetriesItHad) {
  Use(HEXLOAD_TARGET_FULLUSB);
  protocol.SendCommand(1, nullptr, 0);
  Feed({0x90});
  // Re-arms channel 1 for 2 ticks with a 120000 ms USB read time-out, after its acknowledgement.
  protocol.Rearm(1, 2, 120000);
  EXPECT_EQ(protocol.CurrentChannel(), 1);
  // All four tries remain, because the acknowledgement used none.
  EXPECT_EQ(protocol.RetriesLeft(1), 4);
  EXPECT_EQ(link.usbReadTimeout, 120000);
  protocol.TimeoutTick();
  EXPECT_EQ(link.sent.size(), 1u);
  protocol.TimeoutTick();
  EXPECT_EQ(link.sent.size(), 2u) << "sent again when the re-armed time-out runs out";
}

}  // namespace
