/*
 * Checks CHidPort against a simulated HID peer created in a SimUsbDir, covering the open sequence,
 * the feature report that sets the line format, output reports, and the receiver that moves input
 * reports into a ring. Reports are 33 bytes: bytes 0 and 1 are zero, byte 2 is the data count and
 * bytes 3..32 carry up to 30 data bytes. The HidPortTest fixture opens the port with Open(3, 1000,
 * 19200), checks that the peer got the format report and that the receiver thread runs, and then
 * each test drives the peer and the port from there. The CHidReceiver ring is also tested on its
 * own.
 */
#include "library/link/CHidPort.h"

#include <gtest/gtest.h>

#include <thread>

#include "SimUsbPeer.h"
#include "Waiting.h"
#include "platform/Clock.h"
#include "platform/UsbIds.h"

namespace {

using namespace qor::platform;
using Bytes = simusb::Bytes;

Bytes InputReport(const std::string& data) {
  // Count at index 2 and data from index 3. Callers pass at most 30 characters.
  Bytes report(33, 0);
  report[2] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), report.begin() + 3);
  return report;
}

template <class F>
std::uint32_t Timed(F&& f) {
  const std::uint32_t start = TickCount();
  f();
  // Unsigned subtraction gives the right difference even if TickCount wraps between the two calls.
  return TickCount() - start;
}

class HidPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port.Open(3, 1000, 19200));
    const auto format = remote.ReceiveFeatureReport();
    ASSERT_TRUE(format);
    // Bytes 1..4 hold the baud rate little-endian: 19200 is 0x4B00, so 0x00 0x4B 0x00 0x00.
    EXPECT_EQ(*format, (Bytes{0x00, 0x00, 0x4B, 0x00, 0x00, 0x03})) << "19200 baud, 8N1";
    EXPECT_TRUE(port.ReceiverRunning());
  }

  SimUsbDir dir;
  SimHidPeer remote{dir.Path(), kRemoteVendorId, kHidProductId1};
  CHidPort port;
};

TEST(HidPortOpen, WithoutADeviceFailsAndStartsNoThread) {
  SimUsbDir dir;
  // The peer's vendor id is not kRemoteVendorId, so it is neither counted nor opened.
  SimHidPeer stranger(dir.Path(), 0x1111, kHidProductId1);
  CHidPort port;
  EXPECT_FALSE(port.Open(3, 1000, 19200));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.ReceiverRunning());
  EXPECT_EQ(port.CountDevices(), 0);
}

TEST(HidPortOpen, TriesTheProductIdsInOrder) {
  SimUsbDir dir;
  SimHidPeer second(dir.Path(), kRemoteVendorId, kHidProductId2);
  CHidPort port;
  EXPECT_EQ(port.CountDevices(), 1);
  ASSERT_TRUE(port.Open(3, 1000, 19200));
  EXPECT_TRUE(second.WaitConnected());
}

TEST(HidPortOpen, ADeviceWhoseFormatIsRefusedStaysOpenWithoutReceiver) {
  SimUsbDir dir;
  SimHidPeer remote(dir.Path(), kRemoteVendorId, kHidProductId1);
  // The peer refuses the feature report. Open still returns true and leaves the port open, but the
  // receiver does not start.
  remote.SetFeatureStatus(0x01);
  CHidPort port;
  ASSERT_TRUE(port.Open(3, 1000, 19200));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_FALSE(port.ReceiverRunning());
  EXPECT_EQ(port.PortNumber(), 0);
}

TEST(HidFormat, FeatureReportBytes) {
  struct Case {
    int baud, dataBits, parity, stopBits;
    Bytes report;
  };
  // Same layout for each rate: 57600 is 0xE100 and 115200 is 0x1C200, both little-endian in bytes
  // 1..4.
  const Case cases[] = {
      {57600, 8, 0, 1, {0x00, 0x00, 0xE1, 0x00, 0x00, 0x03}},
      {115200, 8, 1, 1, {0x00, 0x00, 0xC2, 0x01, 0x00, 0x33}},
      {9600, 7, 2, 2, {0x00, 0x80, 0x25, 0x00, 0x00, 0x1A}},
  };
  for (const Case& c : cases) {
    std::uint8_t report[6];
    CHidPort::FormatReport(c.baud, c.dataBits, c.parity, c.stopBits, report);
    EXPECT_EQ(Bytes(report, report + 6), c.report) << c.baud;
  }
}

TEST_F(HidPortTest, SetUsbFormatSendsTheFeatureReport) {
  ASSERT_TRUE(port.SetUsbFormat(57600, 8, 0, 1));
  EXPECT_EQ(remote.ReceiveFeatureReport(), (Bytes{0x00, 0x00, 0xE1, 0x00, 0x00, 0x03}));
}

TEST_F(HidPortTest, WritesGoOutInReportsOfThirtyDataBytes) {
  std::string data;
  // 65 bytes split into reports of 30, 30 and 5.
  for (int i = 0; i < 65; ++i) data += static_cast<char>('A' + i % 26);
  int written = 0;
  ASSERT_TRUE(port.Write(data.data(), 65, &written));
  EXPECT_EQ(written, 65);
  const auto r1 = remote.ReceiveOutputReport();
  const auto r2 = remote.ReceiveOutputReport();
  const auto r3 = remote.ReceiveOutputReport();
  ASSERT_TRUE(r1 && r2 && r3);
  EXPECT_EQ(r1->size(), 33u);
  EXPECT_EQ((*r1)[0], 0);
  EXPECT_EQ((*r1)[1], 0);
  EXPECT_EQ((*r1)[2], 30);
  EXPECT_EQ((*r2)[2], 30);
  EXPECT_EQ((*r3)[2], 5);
  EXPECT_EQ(std::string(r1->begin() + 3, r1->end()), data.substr(0, 30));
  EXPECT_EQ(std::string(r3->begin() + 3, r3->begin() + 8), data.substr(60, 5));
  // The rest of the last report still holds the previous piece.
  EXPECT_EQ(std::string(r3->begin() + 8, r3->end()), data.substr(35, 25));

  // A zero-length write succeeds without sending a report, which the 100 ms wait confirms.
  ASSERT_TRUE(port.Write(nullptr, 0, &written));
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(remote.ReceiveOutputReport(100)) << "nothing sent for 0 bytes";
}

TEST_F(HidPortTest, ReportsEnterTheRingInOrder) {
  ASSERT_TRUE(remote.SendInputReport(InputReport(std::string(30, 'a'))));
  ASSERT_TRUE(remote.SendInputReport(InputReport("")));
  ASSERT_TRUE(remote.SendInputReport(InputReport(std::string(30, 'b'))));
  ASSERT_TRUE(remote.SendInputReport(InputReport("ccccc")));
  Bytes bogus = InputReport("");
  // An empty report adds nothing, and the count 200 is taken as 30, so the ring holds 30 + 30 + 5
  // + 30 = 95 bytes.
  bogus[2] = 200;  // more than the report holds: taken as 30
  std::fill(bogus.begin() + 3, bogus.end(), 'd');
  ASSERT_TRUE(remote.SendInputReport(bogus));
  char buffer[128] = {};
  int got = 0;
  EXPECT_TRUE(port.Read(buffer, 95, &got));
  EXPECT_EQ(std::string(buffer, 95), std::string(30, 'a') + std::string(30, 'b') + "ccccc" + std::string(30, 'd'));
}

TEST_F(HidPortTest, AReadEndsAbout30MsAfterTheInputStops) {
  ASSERT_TRUE(port.SetTimeout(9000, nullptr));
  ASSERT_TRUE(remote.SendInputReport(InputReport(std::string(30, 'x'))));
  ASSERT_TRUE(remote.SendInputReport(InputReport(std::string(10, 'y'))));
  char buffer[254];
  int got = 0;
  bool ok = true;
  // Only 40 of 254 bytes arrive, so Read returns false with 40. It ends shortly after the input
  // stops, well inside the 9000 time-out.
  const std::uint32_t elapsed = Timed([&] { ok = port.Read(buffer, 254, &got); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(got, 40);
  EXPECT_LT(elapsed, 4500u) << "not the whole time-out";
  ASSERT_TRUE(port.SetTimeout(1000, nullptr));
  got = -1;
  // With no input, Read waits out the whole 1000 time-out.
  const std::uint32_t empty = Timed([&] { ok = port.Read(buffer, 254, &got); });
  EXPECT_EQ(got, 0);
  EXPECT_GE(empty, 900u);
}

TEST_F(HidPortTest, ReadAvailableTakesWhatTheRingHoldsWithoutWaiting) {
  ASSERT_TRUE(port.SetTimeout(9000, nullptr));
  char buffer[16] = {};
  int count = -1;
  const std::uint32_t elapsed = Timed([&] { count = port.ReadAvailable(buffer, 16); });
  EXPECT_EQ(count, 0);
  EXPECT_LT(elapsed, 4500u) << "no waiting for the time-out";
  ASSERT_TRUE(remote.SendInputReport(InputReport("abc")));
  ASSERT_TRUE(remote.SendInputReport(InputReport("de")));
  // The receiver thread fills the ring on its own schedule, so the test waits until both reports
  // are in before reading.
  ASSERT_TRUE(WaitUntil([&] { return port.Buffered() == 5; }));
  EXPECT_EQ(port.ReadAvailable(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(port.ReadAvailable(buffer, 16), 1);
  EXPECT_EQ(buffer[0], 'e');
  EXPECT_EQ(port.ReadAvailable(buffer, 16), 0);
  port.Close();
  // After Close, ReadAvailable returns -1 instead of 0.
  EXPECT_EQ(port.ReadAvailable(buffer, 16), -1);
}

TEST_F(HidPortTest, IsAliveGoesFalseAfterFiveQuietSecondsAndBackWithAReport) {
  EXPECT_TRUE(port.IsAlive());
  EXPECT_TRUE(WaitUntil([&] { return !port.IsAlive(); }));
  ASSERT_TRUE(remote.SendInputReport(InputReport("z")));
  // The byte that makes IsAlive true again is the one taken here.
  EXPECT_EQ(port.ReadByte(), 'z');
  EXPECT_TRUE(port.IsAlive());
}

TEST_F(HidPortTest, CloseStopsTheReceiverPromptly) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(port.Close());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(port.ReceiverRunning());
  // A second Close and a Write after closing both fail.
  EXPECT_FALSE(port.Close());
  EXPECT_FALSE(port.Write("x", 1, nullptr));
}

TEST_F(HidPortTest, PurgeEmptiesTheRing) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(remote.SendInputReport(InputReport(std::string(30, 'p'))));
  // 10 reports of 30 bytes give 300 bytes.
  ASSERT_TRUE(WaitUntil([&] { return port.Buffered() == 300; }));
  EXPECT_TRUE(port.Purge(10));
  EXPECT_EQ(port.Buffered(), 0u);
  EXPECT_EQ(port.TimeoutMs(), 1000);
  ASSERT_TRUE(remote.SendInputReport(InputReport("n")));
  EXPECT_EQ(port.ReadByte(), 'n');
}

// One place always stays free, so the ring holds 4095 bytes. The push after a pop wraps the write
// position round to the start.
TEST(HidReceiverRing, HoldsAtMost4095Bytes) {
  CHidReceiver receiver;
  std::uint8_t byte = 0;
  EXPECT_FALSE(receiver.Pop(&byte));
  for (int i = 0; i < 4095; ++i) ASSERT_TRUE(receiver.Push(static_cast<std::uint8_t>(i)));
  EXPECT_FALSE(receiver.Push(0xFF)) << "one place stays free";
  ASSERT_TRUE(receiver.Pop(&byte));
  EXPECT_EQ(byte, 0);
  EXPECT_TRUE(receiver.Push(0xAB));
  for (int i = 1; i < 4095; ++i) {
    ASSERT_TRUE(receiver.Pop(&byte));
    ASSERT_EQ(byte, static_cast<std::uint8_t>(i));
  }
  ASSERT_TRUE(receiver.Pop(&byte));
  EXPECT_EQ(byte, 0xAB) << "positions wrap around";
  EXPECT_FALSE(receiver.Pop(&byte));
}

TEST(HidReceiverRing, AFullRingDropsWhatDoesNotFit) {
  SimUsbDir dir;
  SimHidPeer remote(dir.Path(), kRemoteVendorId, kHidProductId1);
  CHidPort port;
  ASSERT_TRUE(port.Open(3, 1000, 19200));
  // 4110 bytes into a ring that holds 4095: fifteen are lost, 100 ms each.
  for (int i = 0; i < 137; ++i) ASSERT_TRUE(remote.SendInputReport(InputReport(std::string(30, static_cast<char>('a' + i % 26)))));
  // 137 reports of 30 bytes are 4110 bytes, 15 more than the ring holds. The earliest 4095 bytes
  // stay, and the later ones are dropped.
  ASSERT_TRUE(WaitUntil([&] { return port.Dropped() == 15; }));
  EXPECT_EQ(port.Buffered(), 4095u);
  std::vector<char> all(5000);
  int got = 0;
  // The result is not checked, because fewer than 5000 bytes arrive and Read returns false.
  port.Read(all.data(), 5000, &got);
  EXPECT_EQ(got, 4095);
  EXPECT_EQ(all[0], 'a');
  // Byte 4094 is in report 4094 / 30 = 136, and 136 % 26 = 6, so it is 'g'.
  EXPECT_EQ(all[4094], static_cast<char>('a' + (4094 / 30) % 26));
}

}  // namespace
