/*
 * Plays the remote-command protocol of CRemoteDevice step by step: an ExchangeScript lists the
 * bytes a device must write and the bytes, pauses, short reads and link closures it gets back, and
 * a ScriptedDevice runs a device class against it on a virtual clock. The script tracks time, so
 * the tests check how long SendCommand, ReadReply, ReadAck, WakeUp and ObtainReply wait as well as
 * what they return. A pseudo-terminal peer repeats one reply on a real link with real time. A
 * simulated pipe peer covers remotes that send each reply line as a transfer of its own.
 * Reply-field parsing and the job progress taken from the shared Hexload state are also checked.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PtyPeer.h"
#include "ScriptedDevice.h"
#include "SimUsbPeer.h"
#include "library/device/COstraDevice.h"
#include "library/device/CPellamDevice.h"
#include "library/device/CRemoteDevice.h"
#include "library/flash/CHexload.h"
#include "library/state/LastError.h"
#include "platform/Clock.h"
#include "platform/UsbIds.h"

namespace {

using Reads = ScriptedPort::Reads;
using Problems = std::vector<std::string>;

// The command protocol played step by step against a scripted remote on a
// serial-rule link: the waits are the script's virtual milliseconds.
class RemoteDeviceTest : public ::testing::Test {
 protected:
  // The 1000 passed here is the read time-out that the virtual times in the tests below count in,
  // e.g. one silent read ends at 1000.
  void SetUp() override { ASSERT_TRUE(device.Port()->Open(1, 1000, 19200)); }
  // Any written byte the script did not expect, or any unmet step, shows up here, with the log of
  // the exchange.
  void TearDown() override { EXPECT_EQ(script.Problems(), Problems{}) << script.Log(); }

  ExchangeScript script;
  ScriptedDevice<COstraDevice> device{script};
};

// SendCommand appends "\r\n" to whatever it is given, even text that already ends in "\n".
TEST_F(RemoteDeviceTest, SendCommandFramesTheTextWithCrLf) {
  script.Expect("GPID\r\n").Expect("DUMMY\n\r\n");
  EXPECT_TRUE(device.SendCommand("GPID"));
  EXPECT_TRUE(device.SendCommand("DUMMY\n"));
  EXPECT_TRUE(script.Finished());
}

// With the port never opened, SendCommand records error 12 and writes nothing.
TEST(RemoteDeviceClosed, SendCommandOnAClosedLinkRecordsError12) {
  ExchangeScript script;
  ScriptedDevice<COstraDevice> device(script);
  LastError().Set(0);
  EXPECT_FALSE(device.SendCommand("GPID"));
  EXPECT_EQ(LastErrorCode(), 12);
  EXPECT_EQ(script.Written(), "");
}

// 600 bytes arrive as 254 + 254 + 92; only the third read comes back short, and it waits out its
// time-out first. An empty reply costs one more time-out, so the clock reaches 2000.
TEST_F(RemoteDeviceTest, ReadReplyCollectsUntilAReadComesBackShort) {
  std::string answer;
  for (int i = 0; i < 600; ++i) answer += static_cast<char>('a' + i % 26);
  script.Give(answer);
  EXPECT_EQ(device.ReadReply(), answer) << "two full reads of 254 bytes and a short one";
  EXPECT_EQ(script.Now(), 1000u) << "the short read waited for its time-out";

  EXPECT_EQ(device.ReadReply(), "") << "a silent remote";
  EXPECT_EQ(script.Now(), 2000u) << "one read time-out";
}

// The 600 ms gap is shorter than the time-out, so reading goes on; the 1500 ms gap outlasts it, so
// "late" is never part of the reply.
TEST_F(RemoteDeviceTest, AReplyEndsAtTheFirstQuietTimeout) {
  script.Give("PID: ").Delay(600).Give("Pellam\n\r").Delay(1500).Give("late");
  EXPECT_EQ(device.ReadReply(), "PID: Pellam\n\r") << "a pause within the time-out does not end it";
  EXPECT_EQ(script.Now(), 1000u);
}

// A short read ends the reply at once, at time 0. A closed link also ends the reply without
// waiting: the second reply keeps what came in the 50 ms before the close, and a third call
// returns nothing.
TEST_F(RemoteDeviceTest, AShortReadEndsTheReplyAndALinkThatGoesAwayEndsItAtOnce) {
  script.Give("ACK 3").ShortRead().Give("\n\r").Delay(50).Give("PID: Pel").CloseLink();
  EXPECT_EQ(device.ReadReply(), "ACK 3");
  EXPECT_EQ(script.Now(), 0u);
  EXPECT_EQ(device.ReadReply(), "\n\rPID: Pel") << "what came before the link went away";
  EXPECT_EQ(script.Now(), 50u) << "no waiting for the time-out";
  EXPECT_EQ(device.ReadReply(), "");
}

// 100 chunks of 64 bytes arrive 1 ms apart, 6400 bytes in all; ReadReply gives up before the
// remote is done and returns nothing at all rather than a part.
TEST_F(RemoteDeviceTest, AReplyThatNeverEndsIsDroppedBeforeTheRemoteStops) {
  for (int i = 0; i < 100; ++i) script.Give(std::string(64, 'z')).Delay(1);
  EXPECT_EQ(device.ReadReply(), "");
  EXPECT_LT(script.Now(), 100u) << "given up while the remote still talked";
}

// The text the remote answers with, and whether ReadAck must take it as an acknowledgement.
struct AckCase {
  const char* bytes;
  bool ack;
};

// Lets gtest name each case by its quoted text in its output.
void PrintTo(const AckCase& c, std::ostream* out) {
  *out << '"' << c.bytes << '"';
}

// Each case gets the fixture's opened port and its check that the script was fully used.
class ReadAckTest : public RemoteDeviceTest, public ::testing::WithParamInterface<AckCase> {};

TEST_P(ReadAckTest, TheTextMustBeginWithTheWord) {
  script.Give(GetParam().bytes);
  EXPECT_EQ(device.ReadAck(), GetParam().ack);
}

// Accepted: "ACK", "@CK" and "ACK" followed by a line end; refused: a cut word, a word not at the
// start, "NAK" and silence.
INSTANTIATE_TEST_SUITE_P(Cases, ReadAckTest,
                         ::testing::Values(AckCase{"ACK", true}, AckCase{"@CK", true},
                                           AckCase{"ACK\n\r", true}, AckCase{"AC", false},
                                           AckCase{"xACK", false}, AckCase{"NAK", false},
                                           AckCase{"", false}));

// Each CR-separated piece gives one field, from its first space on with the space kept, so "VER
// 12" gives " 12". The text after the final CR is a field too, here an empty one. An index below 0
// or past the end gives "".
TEST(ParseReply, OneFieldPerLineFromItsFirstSpace) {
  COstraDevice device;
  ASSERT_TRUE(device.ParseReply("ID 7\n\rVER 12\n\r"));
  EXPECT_EQ(device.ReplyFields(), (std::vector<std::string>{" 7", " 12", ""}));
  EXPECT_EQ(device.GetReplyField(0), " 7");
  EXPECT_EQ(device.GetReplyField(2), "");
  EXPECT_EQ(device.GetReplyField(-1), "");
  EXPECT_EQ(device.GetReplyField(3), "");

  // An empty reply leaves the previous fields alone.
  EXPECT_FALSE(device.ParseReply(""));
  EXPECT_EQ(device.GetReplyField(1), " 12");

  // Pieces without a space are taken whole; the text after the last CR too.
  ASSERT_TRUE(device.ParseReply("NOSPACE\n\r\rtail end"));
  // "NOSPACE" has no space and is taken whole, "\r\r" leaves an empty field between them, and
  // "tail end" gives " end".
  EXPECT_EQ(device.ReplyFields(), (std::vector<std::string>{"NOSPACE", "", " end"}));
}

// Any answer that starts with N wakes the remote. Time: a 10 ms purge before the command, then a
// 100 ms purge made of two reads, one taking the rest of the answer and one empty: 10 + 100 + 100
// = 210.
TEST_F(RemoteDeviceTest, WakeUpSucceedsOnTheFirstNAnswer) {
  script.Expect("DUMMY\n\r\n").Give("NAK\n\r");
  EXPECT_TRUE(device.WakeUp());
  EXPECT_TRUE(script.Finished()) << "one wake-up command; the purge took the rest of the answer";
  // A purge of 10 ms, then one of 100 ms whose first read took the rest of
  // the answer and whose second read came back empty.
  EXPECT_EQ(script.Now(), 10u + 100u + 100u);
}

// With no answer WakeUp sends the command twice and then reports failure: 10 + 2 * (1000 + 100) =
// 2210 ms.
TEST_F(RemoteDeviceTest, WakeUpOnASilentRemoteTriesTwice) {
  script.Expect("DUMMY\n\r\n").Expect("DUMMY\n\r\n");
  EXPECT_FALSE(device.WakeUp());
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(script.Now(), 10u + 2 * (1000u + 100u)) << "purge, then twice a read time-out and a purge";
}

// "OK" does not start with N, so a second DUMMY goes out; "No" does, and WakeUp succeeds.
TEST_F(RemoteDeviceTest, WakeUpIgnoresAnAnswerNotStartingWithN) {
  script.Expect("DUMMY\n\r\n").Give("OK\n\r").Expect("DUMMY\n\r\n").Give("No\n\r");
  EXPECT_TRUE(device.WakeUp());
  EXPECT_TRUE(script.Finished());
}

// The first GBOV meets silence and costs one time-out; the reply to the second arrives after 20 ms
// and ends with the next time-out, so the clock stands at 2000 and 3 of the 5 tries are left
// unused.
TEST_F(RemoteDeviceTest, ObtainReplyStopsAtTheFirstNonEmptyReply) {
  script.Expect("GBOV\r\n").Expect("GBOV\r\n").Delay(20).Give("BOV 1.0\n\r");
  EXPECT_EQ(device.ObtainReply("GBOV", 5), "BOV 1.0\n\r");
  EXPECT_TRUE(script.Finished()) << "no third command";
  EXPECT_EQ(script.Now(), 2000u) << "a silent attempt, then a reply ended by the time-out";
}

// On the pipe link each read takes from one transfer; the rest of a
// transfer stays for the next read, but each command starts afresh.
TEST(RemoteDeviceOnTransfers, EachCommandReadsTheAnswerToItself) {
  ExchangeScript script;
  // With Reads::kTransfer each read takes from one transfer. StopIRCode sends STTR again after the
  // NAK; the second "ACK" is never read.
  ScriptedDevice<CPellamDevice> device(script, Reads::kTransfer);
  ASSERT_TRUE(device.Port()->Open(1, 1000, 19200));
  script.Expect("STTR\r\n").Give("NAK\n\r").Expect("STTR\r\n").Give("ACK").Give("ACK");
  EXPECT_TRUE(device.StopIRCode()) << script.Log();
  EXPECT_EQ(script.Problems(), Problems{});
  EXPECT_TRUE(script.Finished());
}

// The scripted link stands in for the serial link above; this is the same
// reply on a real terminal.
TEST(RemoteDeviceOnATerminal, ReadReplyOfSixHundredBytes) {
  // A real pseudo-terminal: the time is measured with TickCount instead of a script clock.
  PtyPeer peer{1};
  COstraDevice device;
  ASSERT_TRUE(device.Port()->Open(1, 1000, 19200));
  std::string answer;
  for (int i = 0; i < 600; ++i) answer += static_cast<char>('a' + i % 26);
  peer.Write(answer);
  const std::uint32_t start = qor::platform::TickCount();
  EXPECT_EQ(device.ReadReply(), answer);
  const std::uint32_t elapsed = qor::platform::TickCount() - start;
  // At least one 1000 ms read time-out, with 10 ms of slack for the tick count's steps.
  EXPECT_GE(elapsed, 990u);
  EXPECT_LT(elapsed, 10000u);
}

// A pipe remote sends each reply line as a transfer of its own.
class RemoteDeviceOnPipes : public ::testing::Test {
 protected:
  // Both of the peer's pipes, '1' and '0', must be connected before a test writes or reads.
  void SetUp() override {
    ASSERT_TRUE(device.Port()->Open(1, 1000, 19200));
    ASSERT_TRUE(remote.WaitConnected('1'));
    ASSERT_TRUE(remote.WaitConnected('0'));
  }

  SimUsbDir dir;
  SimPipePeer remote{dir.Path(), qor::platform::kPipeClassFirstGuid, "dev0"};
  CPellamDevice device;
};

TEST_F(RemoteDeviceOnPipes, ReadReplyTakesEveryTransferWhole) {
  ASSERT_TRUE(remote.SendTransfer("Product: Pellam\n\r"));
  ASSERT_TRUE(remote.SendTransfer("Serial: 1234\n\r"));
  // 6 + 400 + 2 = 408 bytes, more than one 254-byte read.
  const std::string long_line = "Text: " + std::string(400, 't') + "\n\r";
  ASSERT_TRUE(remote.SendTransfer(long_line));
  EXPECT_EQ(device.ReadReply(), "Product: Pellam\n\rSerial: 1234\n\r" + long_line)
      << "a transfer longer than one read of 254 bytes is not cut";
}

// ReadAck reads only "NAK", so "\n\r" stays behind; SendCommand drops it, and the next ReadAck
// sees "ACK". ReceiveTransfer takes STTR off the pipe first.
TEST_F(RemoteDeviceOnPipes, ACommandDropsWhatIsLeftOfTheLastAnswer) {
  ASSERT_TRUE(remote.SendTransfer("NAK\n\r"));
  EXPECT_FALSE(device.ReadAck());
  ASSERT_TRUE(device.SendCommand("STTR"));
  ASSERT_TRUE(remote.ReceiveTransfer());
  ASSERT_TRUE(remote.SendTransfer("ACK"));
  EXPECT_TRUE(device.ReadAck()) << "not the line end left of the refusal";
}

// Progress and job name come from the shared Hexload() jobs. With no job queued they stay at 0 and
// ""; with a job, 150 is clamped to 100 and -4 to 0. Abort and SetProgress(0) at the end keep this
// state from reaching later tests.
TEST(DeviceJobState, ProgressAndNameOnlyWhileAJobRuns) {
  COstraDevice device;
  EXPECT_EQ(device.GetProgress(), 0);
  EXPECT_EQ(device.GetJobName(), "");

  CHexloadJobs& jobs = Hexload().Jobs();
  jobs.SetProgress(150);
  EXPECT_EQ(device.GetProgress(), 0) << "no job: the old progress is not shown";
  jobs.Push(HEXLOAD_JOB_CLEAR);
  EXPECT_EQ(device.GetProgress(), 100);
  EXPECT_EQ(device.GetJobName(), "Clearing target");
  jobs.SetProgress(-4);
  EXPECT_EQ(device.GetProgress(), 0);
  jobs.Abort();
  jobs.SetProgress(0);
}

}  // namespace
