// Replies shaped in time, against the host's real 1000 ms read time-out
// (this suite runs unscaled).
#include <gtest/gtest.h>

#include <chrono>

#include "BootHost.h"
#include "RemoteOnPty.h"
#include "SimUsbPeer.h"
#include "platform/UsbPipe.h"
#include "simulator/CPipeTransport.h"

namespace qor::sim::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class RealTime : public RemoteOnPty {};

TEST_F(RealTime, SlowReplyStartsLateButWithinTheHostsReadTimeOut) {
  CRemoteProfile profile;
  profile.behaviour.replyDelayMs = 600;
  Start(profile);
  const auto start = Clock::now();
  host->Send("GPID");
  EXPECT_EQ(host->ReadReply(400), "");  // nothing in the first 400 ms
  EXPECT_EQ(host->ReadCount(13, 1000), "PID: Pellam\n\r");
  // The remote keeps time in whole milliseconds: allow it one.
  EXPECT_GE(Clock::now() - start, milliseconds(599));
}

// Bytes as they arrive, grouped into bursts separated by more than `gap`.
std::vector<std::pair<Clock::time_point, std::string>> Bursts(PtyHost& host, milliseconds gap,
                                                              milliseconds listen) {
  std::vector<std::pair<Clock::time_point, std::string>> bursts;
  Clock::time_point last{};
  const auto end = Clock::now() + listen;
  while (Clock::now() < end) {
    const std::string bytes = host.ReadReply(10);
    if (bytes.empty()) continue;
    const auto now = Clock::now();
    if (bursts.empty() || now - last > gap) {
      bursts.push_back({now, bytes});
    } else {
      bursts.back().second += bytes;
    }
    last = now;
  }
  return bursts;
}

TEST_F(RealTime, SplitReplyComesInPiecesWithPausesShorterThanTheReadTimeOut) {
  CRemoteProfile profile;
  profile.behaviour.splitPauseMs = 200;
  profile.behaviour.splitPieces = 3;
  Start(profile);
  host->Send("GAPV");
  const auto bursts = Bursts(*host, milliseconds(100), milliseconds(1500));
  ASSERT_EQ(bursts.size(), 3u);
  EXPECT_EQ(bursts[0].second, "APV: A");
  EXPECT_EQ(bursts[1].second, "pp. 1.");
  EXPECT_EQ(bursts[2].second, "2.3.4\n\r");
  for (std::size_t i = 1; i < bursts.size(); ++i) {
    EXPECT_GE(bursts[i].first - bursts[i - 1].first, milliseconds(150));
    EXPECT_LT(bursts[i].first - bursts[i - 1].first, milliseconds(1000));
  }
  // The library's reader, stopping only after 1000 quiet ms, gets it whole.
  EXPECT_EQ(host->Ask("GAPV"), "APV: App. 1.2.3.4\n\r");
}

TEST_F(RealTime, PacedOutputTakesTheLineTimeOfEveryByte) {
  CRemoteProfile profile;
  profile.learnCode.assign(960, 0x33);  // 960 bytes of 10 bits at 19200 baud: 500 ms
  Start(profile, PtyOptions{true, ""});
  EXPECT_EQ(host->Ask("LEAR A"), "ACKSUCCESS 960\n\r");
  const auto start = Clock::now();
  host->Send("ACK");
  EXPECT_EQ(host->ReadCount(960, 2000), std::string(960, 0x33));
  EXPECT_GE(Clock::now() - start, milliseconds(480));
}

// Ten read requests of 120 bytes at once: ten reply frames of 135 bytes, 11
// bits a byte at 115200 baud.
TEST_F(RealTime, PacedBootLoaderTakesElevenBitsAByteAt115200) {
  CRemoteProfile profile;
  profile.boot.startInBoot = true;
  Start(profile, PtyOptions{true, ""});
  host->SetLine(115200, 'O');
  ASSERT_TRUE(
      remote->WaitFor([](const CRemoteState& s) { return s.hostSettings.ToString() == "115200 8O1"; }, 5000));
  std::string frames;
  for (int i = 0; i < 10; ++i) {
    Bytes request = Args32({0x200000 + 120u * static_cast<std::uint32_t>(i)});
    Le16(request, 120);
    frames += HostFrame(0, 8, request);
  }
  const auto start = Clock::now();
  host->Write(frames);
  const std::string replies = host->ReadCount(10 * 135, 5000);
  const auto elapsed = Clock::now() - start;
  const auto answers = ParseAnswers(0, replies);
  ASSERT_TRUE(answers && answers->size() == 10) << replies.size() << " bytes";
  EXPECT_GE(elapsed, std::chrono::microseconds(10 * 135 * 11 * 1000000LL / 115200) * 9 / 10);
}

// Twenty reads of 4000 bytes on the full-speed pipes: transfers of 4018
// bytes, 63 packets each, at most 19 packets a millisecond.
TEST(RealTimePipe, PacedPipeDeviceTakesTheTimeOfItsBulkPackets) {
  SimUsbDir dir;
  CRemoteProfile profile;
  profile.boot.startInBoot = true;
  CRemote remote(profile);
  CPipeTransport device(remote, {dir.Path(), false, "dev0", true});
  ASSERT_EQ(device.Start(), "");
  auto in = platform::OpenUsbPipe(platform::PipeClass::Second, "1");
  auto out = platform::OpenUsbPipe(platform::PipeClass::Second, "0");
  ASSERT_TRUE(in && out);
  const auto start = Clock::now();
  for (int i = 0; i < 20; ++i) {
    Bytes request = Args32({0x200000});
    Le16(request, 4000);
    const std::string frame = HostFrame(2, 8, request);
    ASSERT_EQ(out->Write(frame.data(), frame.size(), 5000).status, platform::TransferResult::Status::Done);
  }
  char buffer[platform::kMaxPipeTransfer];
  for (int i = 0; i < 20; ++i) {
    const auto got = in->Read(buffer, sizeof buffer, 5000);
    ASSERT_EQ(got.status, platform::TransferResult::Status::Done);
    EXPECT_EQ(got.count, 4018u);
  }
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::microseconds(20 * 63 * 1000 / 19) * 9 / 10);
}

}  // namespace
}  // namespace qor::sim::test
