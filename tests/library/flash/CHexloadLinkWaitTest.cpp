// Looking for a full-speed USB remote: 121 attempts 500 ms apart. Run at a
// hundredth of real time (the clock below counts scaled milliseconds).
#include <gtest/gtest.h>

#include <thread>

#include "LinkTestSupport.h"
#include "SimUsbPeer.h"
#include "library/flash/CHexloadLink.h"
#include "platform/Clock.h"
#include "platform/UsbIds.h"

namespace {

using namespace qor::platform;

// Each test starts with the reporter writing into the trace recorder and the link set to
// full-speed USB on link 1. TearDown unhooks the sink before the recorder, a member of the
// fixture, is destroyed.
class FullUsbOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reporter.SetSink(&trace);
    link.SetLinkFullUsb(1);
  }
  void TearDown() override { reporter.SetSink(nullptr); }

  SimUsbDir dir;
  RecordingClient client;
  CFlashReporter reporter;
  TraceRecorder trace;
  CHexloadLink link{client, reporter};
};

TEST_F(FullUsbOpenTest, GivesUpAfter121AttemptsHalfASecondApart) {
  // A device of the other interface class does not count.
  SimPipePeer stranger(dir.Path(), kPipeClassFirstGuid, "dev0");
  const std::uint32_t start = TickCount();
  EXPECT_STREQ(link.StartCom(1, 115200), "FULL USB is not available !");
  const std::uint32_t spent = TickCount() - start;
  // 121 attempts 500 ms apart cannot finish in under 121 × 500 = 60500 scaled milliseconds, so a
  // shorter spend means the search stopped early.
  EXPECT_GE(spent, 121u * 500u);
  EXPECT_FALSE(link.ThreadRunning());
  EXPECT_FALSE(link.IsOpen());
  // Each failed attempt meets the same error, but only the last one reaches the trace, and only
  // once.
  EXPECT_EQ(trace.Text(), "cannot open pipe 2\r\n") << "the last error, once";
  EXPECT_EQ(stranger.Connections('1'), 0);
}

TEST_F(FullUsbOpenTest, FindsARemoteThatComesLate) {
  const std::uint32_t start = TickCount();
  std::unique_ptr<SimPipePeer> remote;
  // Plugs the remote in after 20000 scaled milliseconds, well inside the 60500 the search may
  // take, so StartCom must keep polling and then succeed.
  std::thread plugIn([&] {
    while (TickCount() - start < 20000) SleepMs(100);
    remote = std::make_unique<SimPipePeer>(dir.Path(), kPipeClassSecondGuid, "dev0");
  });
  const char* error = link.StartCom(1, 115200);
  const std::uint32_t spent = TickCount() - start;
  // Joined before the checks so that remote is set and the thread is not destroyed while still
  // joinable.
  plugIn.join();
  EXPECT_EQ(error, nullptr);
  EXPECT_GE(spent, 20000u);
  EXPECT_LT(spent, 121u * 500u);
  EXPECT_TRUE(trace.Text().starts_with(" FULL USB Device open\r\n")) << trace.Text();
  EXPECT_EQ(link.ExitCom(), nullptr);
}

}  // namespace
