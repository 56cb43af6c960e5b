// Replies shaped in time, against the host's real 1000 ms read time-out
// (this suite runs unscaled).
#include <gtest/gtest.h>

#include <chrono>

#include "RemoteOnPty.h"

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

}  // namespace
}  // namespace qor::sim::test
