#include "library/device/CRemoteDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PtyPeer.h"
#include "library/device/COstraDevice.h"
#include "library/flash/CHexload.h"
#include "library/state/LibraryValues.h"
#include "platform/Clock.h"

namespace {

class RemoteDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device.Port()->Open(1, 1000, 19200)); }

  PtyPeer peer{1};
  COstraDevice device;
};

TEST_F(RemoteDeviceTest, SendCommandFramesTheTextWithCrLf) {
  EXPECT_TRUE(device.SendCommand("GPID"));
  EXPECT_EQ(peer.ReadFor(50), "GPID\r\n");
  EXPECT_TRUE(device.SendCommand("DUMMY\n"));
  EXPECT_EQ(peer.ReadFor(50), "DUMMY\n\r\n");
}

TEST(RemoteDeviceClosed, SendCommandOnAClosedLinkRecordsError12) {
  PtyPeer peer{1};
  COstraDevice device;
  SetLastErrorCode(0);
  EXPECT_FALSE(device.SendCommand("GPID"));
  EXPECT_EQ(LibraryValues().GetLastErrorCode(), 12);
  EXPECT_EQ(peer.ReadFor(30), "");
}

TEST_F(RemoteDeviceTest, ReadReplyCollectsUntilAReadComesBackShort) {
  std::string answer;
  for (int i = 0; i < 600; ++i) answer += static_cast<char>('a' + i % 26);
  peer.Write(answer);
  EXPECT_EQ(device.ReadReply(), answer);

  const std::uint32_t start = qor::platform::TickCount();
  EXPECT_EQ(device.ReadReply(), "");
  const std::uint32_t elapsed = qor::platform::TickCount() - start;
  EXPECT_GE(elapsed, 990u);
  EXPECT_LT(elapsed, 1500u);
}

TEST_F(RemoteDeviceTest, AReplyThatNeverEndsIsDroppedInBoundedTime) {
  std::atomic<bool> stop{false};
  std::thread babbler([&] {
    while (!stop) {
      peer.Write(std::string(64, 'z'));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device.ReadReply(), "");
  stop = true;
  babbler.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

struct AckCase {
  const char* bytes;
  bool ack;
};

class ReadAckTest : public RemoteDeviceTest, public ::testing::WithParamInterface<AckCase> {};

TEST_P(ReadAckTest, TheTextMustBeginWithTheWord) {
  peer.Write(GetParam().bytes);
  EXPECT_EQ(device.ReadAck(), GetParam().ack);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAckTest,
                         ::testing::Values(AckCase{"ACK", true}, AckCase{"@CK", true}, AckCase{"ACK\n\r", true},
                                           AckCase{"AC", false}, AckCase{"xACK", false}, AckCase{"NAK", false},
                                           AckCase{"", false}));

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
  EXPECT_EQ(device.ReplyFields(), (std::vector<std::string>{"NOSPACE", "", " end"}));
}

TEST_F(RemoteDeviceTest, WakeUpSucceedsOnTheFirstNAnswer) {
  std::thread remote([this] {
    if (peer.ReadExactly(8) == "DUMMY\n\r\n") peer.Write("NAK\n\r");
  });
  EXPECT_TRUE(device.WakeUp());
  remote.join();
  EXPECT_EQ(peer.ReadFor(50), "") << "one wake-up command only";
}

TEST_F(RemoteDeviceTest, WakeUpOnASilentRemoteTriesTwice) {
  EXPECT_FALSE(device.WakeUp());
  EXPECT_EQ(peer.ReadFor(50), "DUMMY\n\r\nDUMMY\n\r\n");
}

TEST_F(RemoteDeviceTest, WakeUpIgnoresAnAnswerNotStartingWithN) {
  std::thread remote([this] {
    peer.ReadExactly(8);
    peer.Write("OK\n\r");
    peer.ReadExactly(8);
    peer.Write("No\n\r");
  });
  EXPECT_TRUE(device.WakeUp());
  remote.join();
}

TEST_F(RemoteDeviceTest, ObtainReplyStopsAtTheFirstNonEmptyReply) {
  std::thread remote([this] {
    peer.ReadExactly(6);  // first GBOV: no answer
    peer.ReadExactly(6);
    peer.Write("BOV 1.0\n\r");
  });
  EXPECT_EQ(device.ObtainReply("GBOV", 5), "BOV 1.0\n\r");
  remote.join();
  EXPECT_EQ(peer.ReadFor(50), "");
}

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
