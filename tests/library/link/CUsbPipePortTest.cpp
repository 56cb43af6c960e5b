/*
 * Tests CUsbPipePort against a simulated USB directory holding one pipe device of the first
 * interface class. The fixture opens port 4 with a 1000 ms time-out, then waits for both of the
 * remote's connections before each test. Reads follow transfers: a read takes from a single
 * incoming transfer and holds its rest for the next read. After a read that got data, the time-out
 * becomes 100 ms. The number passed to the constructor decides which interface class the port will
 * open.
 */
#include "library/link/CUsbPipePort.h"

#include <gtest/gtest.h>

#include <thread>

#include "SimUsbPeer.h"
#include "Waiting.h"
#include "platform/Clock.h"
#include "platform/UsbIds.h"

namespace {

using qor::platform::kPipeClassFirstGuid;
using qor::platform::kPipeClassSecondGuid;

// Scaled ticks that pass while f runs.
template <class F>
std::uint32_t Timed(F&& f) {
  const std::uint32_t start = qor::platform::TickCount();
  f();
  return qor::platform::TickCount() - start;
}

class UsbPipePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port.Open(4, 1000, 19200));
    // Both waits must succeed before a test sends or receives; otherwise a transfer could be sent
    // before the remote is connected.
    ASSERT_TRUE(remote.WaitConnected('1'));
    ASSERT_TRUE(remote.WaitConnected('0'));
  }

  // Declaration order matters: the directory exists before the remote creates dev0 in it, and the
  // port is destroyed before both.
  SimUsbDir dir;
  SimPipePeer remote{dir.Path(), kPipeClassFirstGuid, "dev0"};
  CUsbPipePort port{2};
};

// Selector 2 does not open with no device at all, nor with only a second-class device. Selector 1
// opens on that second-class device, counts 0 devices and refuses SendBreak.
TEST(UsbPipePortOpen, NeedsADeviceOfItsOwnInterfaceClass) {
  SimUsbDir dir;
  CUsbPipePort first{2};
  EXPECT_FALSE(first.Open(1, 1000, 19200));
  EXPECT_FALSE(first.IsOpen());
  SimPipePeer other(dir.Path(), kPipeClassSecondGuid, "dev0");
  EXPECT_FALSE(first.Open(1, 1000, 19200)) << "selector 2 is the first class only";
  CUsbPipePort second{1};
  EXPECT_TRUE(second.Open(1, 1000, 19200));
  EXPECT_EQ(second.PortNumber(), 1);
  EXPECT_EQ(second.CountDevices(), 0);
  EXPECT_FALSE(second.SendBreak(10));
}

// Values below 10 are taken as seconds: 5 is later reported back as 5000, while 10 stays 10 ms.
// Once the port is closed, SetTimeout fails and TimeoutMs keeps the last value.
TEST_F(UsbPipePortTest, TimeoutsBelowTenAreSeconds) {
  int previous = 0;
  ASSERT_TRUE(port.SetTimeout(5, &previous));
  EXPECT_EQ(previous, 1000);
  ASSERT_TRUE(port.SetTimeout(10, &previous));
  EXPECT_EQ(previous, 5000);
  ASSERT_TRUE(port.SetTimeout(1000, &previous));
  EXPECT_EQ(previous, 10);
  port.Close();
  EXPECT_FALSE(port.SetTimeout(20, &previous));
  EXPECT_EQ(port.TimeoutMs(), 1000) << "a closed link changes nothing";
}

// The twenty-byte transfer feeds two reads: first 1 byte, then the 19 held back. The second counts
// as a success though short, and only the next read reaches "second".
TEST_F(UsbPipePortTest, AReadTakesFromOneTransferAndHoldsItsRest) {
  ASSERT_TRUE(remote.SendTransfer("ABCDEFGHIJKLMNOPQRST"));
  ASSERT_TRUE(remote.SendTransfer("second"));
  char buffer[64] = {};
  int got = 0;
  ASSERT_TRUE(port.Read(buffer, 1, &got));
  EXPECT_EQ(got, 1);
  EXPECT_EQ(buffer[0], 'A');
  ASSERT_TRUE(port.Read(buffer, 64, &got)) << "a short read from one transfer is still a successful read";
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "BCDEFGHIJKLMNOPQRST");
  ASSERT_TRUE(port.Read(buffer, 64, &got));
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "second");

  ASSERT_TRUE(remote.SendTransfer("PID: Pellam\n\rnext"));
  char line[32];
  // ReadLine stops at the LF-CR pair and holds "next", from which ReadByte takes 'n'.
  ASSERT_TRUE(port.ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "PID: Pellam");
  EXPECT_EQ(port.ReadByte(), 'n');

  // DropHeldInput discards the held "ext". With no new transfer, Read fails with got 0, while a
  // zero-length Read succeeds.
  port.DropHeldInput();
  got = -1;
  EXPECT_FALSE(port.Read(buffer, 64, &got)) << "the rest \"ext\" was dropped";
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(port.Read(buffer, 0, &got));
  EXPECT_EQ(got, 0);
}

TEST_F(UsbPipePortTest, ReadAvailableTakesWhatHasArrivedWithoutWaiting) {
  ASSERT_TRUE(port.SetTimeout(9000, nullptr));
  char buffer[16] = {};
  int count = -1;
  const std::uint32_t elapsed = Timed([&] { count = port.ReadAvailable(buffer, 16); });
  EXPECT_EQ(count, 0);
  EXPECT_LT(elapsed, 4500u) << "no waiting for the time-out";
  ASSERT_TRUE(remote.SendTransfer("hello"));
  ASSERT_TRUE(remote.SendTransfer("world"));
  // ReadAvailable keeps transfer bounds too: the rest "lo" comes alone before "world". After
  // Disconnect it returns -1 once the port notices, which WaitUntil polls for.
  EXPECT_EQ(port.ReadAvailable(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  EXPECT_EQ(port.ReadAvailable(buffer, 16), 2) << "the rest of the transfer first, alone";
  EXPECT_EQ(std::string(buffer, 2), "lo");
  EXPECT_EQ(port.ReadAvailable(buffer, 16), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(port.TimeoutMs(), 9000) << "the time-out is left alone";
  remote.Disconnect();
  EXPECT_TRUE(WaitUntil([&] { return port.ReadAvailable(buffer, 16) == -1; }))
      << "a device gone is a failure";
  port.Close();
  EXPECT_EQ(port.ReadAvailable(buffer, 16), -1);
}

// An empty read first waits the full 1000 ms. After "x" is read, the 9000 just set has become 100,
// so the next empty read ends after about 100 ms.
TEST_F(UsbPipePortTest, ASuccessfulReadShortensTheTimeoutTo100Ms) {
  char buffer[16];
  int got = -1;
  const std::uint32_t empty = Timed([&] { EXPECT_FALSE(port.Read(buffer, 16, &got)); });
  EXPECT_GE(empty, 990u);
  EXPECT_EQ(got, 0);
  ASSERT_TRUE(port.SetTimeout(9000, nullptr));
  ASSERT_TRUE(remote.SendTransfer("x"));
  ASSERT_TRUE(port.Read(buffer, 16, &got));
  const std::uint32_t after = Timed([&] { EXPECT_FALSE(port.Read(buffer, 16, &got)); });
  EXPECT_GE(after, 95u);
  EXPECT_LT(after, 4500u) << "not the time-out set before";
  EXPECT_EQ(port.TimeoutMs(), 100);
}

TEST_F(UsbPipePortTest, WritesGoOutInTransfersOf4096) {
  std::string data(5000, '\0');
  // i*13 cut to char gives varied bytes, so both transfers' contents are checked, not just their
  // sizes of 4096 and 904.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  int written = 0;
  ASSERT_TRUE(port.Write(data.data(), 5000, &written));
  EXPECT_EQ(written, 5000);
  const auto first = remote.ReceiveTransfer();
  const auto second = remote.ReceiveTransfer();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 4096u);
  EXPECT_EQ(second->size(), 904u);
  EXPECT_EQ(std::string(first->begin(), first->end()) + std::string(second->begin(), second->end()), data);
  // An empty Write succeeds with 0 written; on a closed port Write fails but still sets written to
  // 0.
  EXPECT_TRUE(port.Write(nullptr, 0, &written));
  EXPECT_EQ(written, 0);
  port.Close();
  written = -1;
  EXPECT_FALSE(port.Write("x", 1, &written));
  EXPECT_EQ(written, 0);
}

// After one byte of "held" is read, Purge drops the held rest and the whole next transfer of 300
// 's'. That leaves "fresh" as the next read, with the time-out from before Purge back in force.
TEST_F(UsbPipePortTest, PurgeDropsTheHeldRestAndOneWholeTransfer) {
  ASSERT_TRUE(remote.SendTransfer("held"));
  ASSERT_TRUE(remote.SendTransfer(std::string(300, 's')));
  ASSERT_TRUE(remote.SendTransfer("fresh"));
  EXPECT_EQ(port.ReadByte(), 'h');
  ASSERT_TRUE(port.SetTimeout(1000, nullptr));
  EXPECT_TRUE(port.Purge(50));
  EXPECT_EQ(port.TimeoutMs(), 1000) << "restored after the purge";
  char buffer[16];
  int got = 0;
  ASSERT_TRUE(port.Read(buffer, 16, &got));
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "fresh");
}

// Disconnect during a Read under a 60 s time-out ends it quickly with got 0. Afterwards Read,
// ReadByte and Write fail; the first Close succeeds and a second one fails.
TEST_F(UsbPipePortTest, ADeviceThatGoesAwayEndsAReadAtOnce) {
  ASSERT_TRUE(port.SetTimeout(60000, nullptr));
  const pid_t reader = CurrentThreadId();
  std::thread vanish([this, reader] {
    WaitUntilBlocked(reader);
    remote.Disconnect();
  });
  char buffer[16];
  int got = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.Read(buffer, 16, &got));
  vanish.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, qor::platform::ScaledDuration(60000) / 2);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(port.ReadByte(), -1);
  EXPECT_FALSE(port.Write("x", 1, nullptr));
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.Close());
}

}  // namespace
