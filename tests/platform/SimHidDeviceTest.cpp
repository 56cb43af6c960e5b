// HID devices on the simulated back-end, against a device played by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "SimUsbPeer.h"
#include "Waiting.h"
#include "platform/Clock.h"
#include "platform/HidDevice.h"
#include "platform/usb/SimUsbBackend.h"

using namespace qor::platform;
using simusb::Bytes;

namespace {

// A 33-byte report carrying `data` the way the remotes frame it.
Bytes Report(const std::string& data, std::uint8_t fill = 0) {
  // 33 bytes filled with fill. Byte 0 is 0, byte 2 holds the data length and the data starts at
  // byte 3, so byte 1 and the tail keep fill. Report("X") gives 0, 0, 1, 'X', then 29 zeros.
  Bytes report(33, fill);
  report[0] = 0;
  report[2] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), report.begin() + 3);
  return report;
}

Bytes ReadOne(HidDevice& device, std::uint32_t timeoutMs = 2000) {
  // The 64-byte buffer is larger than any report used here, so the returned count shows the
  // report's own length.
  Bytes report(64);
  const int n = device.ReadReport(report.data(), report.size(), timeoutMs);
  EXPECT_GT(n, 0);
  // On a failed or empty read, the EXPECT above records a failure and an empty Bytes is returned.
  report.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return report;
}

// Each test gets its own SimUsbDir, whose Path() is where the peers create their device sockets.
class SimHid : public ::testing::Test {
 protected:
  SimUsbDir m_dir;
};

TEST(SimHidName, CarriesVendorAndProductInHex) {
  struct Case {
    const char* name;
    bool valid;
    std::uint16_t vendor, product;
  };
  // Names are vendor-product-index in hex, accepted in either case. An empty index, a missing
  // index, an underscore separator, a non-hex digit, fields of the wrong width and the empty name
  // are all refused.
  const Case cases[] = {
      {"1209-7a10-0", true, 0x1209, 0x7A10}, {"ABCD-ef01-12", true, 0xABCD, 0xEF01},
      {"1209-7a10-", false, 0, 0},           {"1209-7a10", false, 0, 0},
      {"1209_7a10-0", false, 0, 0},          {"12g9-7a10-0", false, 0, 0},
      {"120-97a10-0", false, 0, 0},          {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = usb::ParseSimHidName(c.name);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.name;
    // Ids are compared only for names that should parse and did.
    if (parsed && c.valid) {
      EXPECT_EQ(parsed->vendorId, c.vendor) << c.name;
      EXPECT_EQ(parsed->productId, c.product) << c.name;
    }
  }
}

TEST_F(SimHid, EnumerationListsDeviceSocketsInNameOrder) {
  // The empty folder lists nothing before any peer exists.
  EXPECT_TRUE(EnumerateHidDevices().empty());
  // Peers are created out of name order. Enumeration must still return 1209-7a10 index 0, then
  // index 1, then 1209-7a11.
  SimHidPeer second(m_dir.Path(), 0x1209, 0x7A11);
  SimHidPeer firstB(m_dir.Path(), 0x1209, 0x7A10, 1);
  SimHidPeer firstA(m_dir.Path(), 0x1209, 0x7A10, 0);
  // Both plain files are skipped, including one whose name parses, so only the three sockets are
  // listed.
  std::ofstream(m_dir.Path() + "/hid/1209-7a10-2");  // a plain file is no device
  std::ofstream(m_dir.Path() + "/hid/notes.txt");

  const std::vector<HidDeviceInfo> devices = EnumerateHidDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].path, firstA.Path());
  EXPECT_EQ(devices[1].path, firstB.Path());
  EXPECT_EQ(devices[2].path, second.Path());
  EXPECT_EQ(devices[0].vendorId, 0x1209);
  EXPECT_EQ(devices[0].productId, 0x7A10);
  EXPECT_EQ(devices[2].productId, 0x7A11);
}

TEST_F(SimHid, ReportsTravelWithTheirIdAndBoundaries) {
  SimHidPeer remote(m_dir.Path(), 0x1209, 0x7A10);
  auto device = OpenHidDevice(remote.Path());
  ASSERT_NE(device, nullptr);

  // The fill value 0xEE lets the peer check that written reports arrive byte for byte, with
  // nothing rewritten.
  const Bytes out1 = Report("GBOV\r\n", 0xEE);
  const Bytes out2 = Report("X");
  // A write returns the full 33 bytes. A zero-length write returns -1.
  EXPECT_EQ(device->WriteReport(out1.data(), out1.size(), 1000), 33);
  EXPECT_EQ(device->WriteReport(out2.data(), out2.size(), 1000), 33);
  EXPECT_EQ(device->WriteReport(out2.data(), 0, 1000), -1);
  EXPECT_EQ(remote.ReceiveOutputReport(), out1);
  EXPECT_EQ(remote.ReceiveOutputReport(), out2);

  const Bytes in1 = Report("ACK\n\r");
  const Bytes in2 = Report(std::string(30, 'z'));
  // Two reports queued back to back must come out as two separate 33-byte reads.
  ASSERT_TRUE(remote.SendInputReport(in1));
  ASSERT_TRUE(remote.SendInputReport(in2));
  EXPECT_EQ(ReadOne(*device), in1);
  EXPECT_EQ(ReadOne(*device), in2);

  // A buffer shorter than the report gets its beginning.
  ASSERT_TRUE(remote.SendInputReport(in1));
  std::uint8_t head[4];
  // A 4-byte buffer receives the report's first 4 bytes and the count 4. A zero-size buffer gives
  // -1.
  EXPECT_EQ(device->ReadReport(head, sizeof head, 1000), 4);
  EXPECT_TRUE(std::equal(head, head + 4, in1.begin()));
  EXPECT_EQ(device->ReadReport(head, 0, 1000), -1);
  // The peer saw nothing it did not expect during the exchange.
  EXPECT_EQ(remote.UnexpectedPackets(), 0);
}

TEST_F(SimHid, ReadTimesOutWithZeroAndSkipsPacketsThatAreNoInputReports) {
  SimHidPeer remote(m_dir.Path(), 0x1209, 0x7A10);
  auto device = OpenHidDevice(remote.Path());
  ASSERT_NE(device, nullptr);
  std::uint8_t report[33];
  const auto start = std::chrono::steady_clock::now();
  // With nothing sent, the read returns 0 once at least the scaled 300 ms have passed.
  EXPECT_EQ(device->ReadReport(report, sizeof report, 300), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, ScaledDuration(300));

  // None of the four packets below is an input report. The read must skip all of them and return
  // the report that follows.
  ASSERT_TRUE(remote.SendPacket({}));               // empty
  ASSERT_TRUE(remote.SendPacket({0x81}));           // input report without a report
  ASSERT_TRUE(remote.SendPacket({0x7F, 1, 2, 3}));  // unknown type
  ASSERT_TRUE(remote.SendPacket({0x82, 0x00}));     // acknowledgement nobody waits for
  const Bytes in = Report("ok");
  ASSERT_TRUE(remote.SendInputReport(in));
  EXPECT_EQ(ReadOne(*device), in);
}

TEST_F(SimHid, FeatureReportResultIsTheDevicesAcknowledgement) {
  SimHidPeer remote(m_dir.Path(), 0x1209, 0x7A10);
  auto device = OpenHidDevice(remote.Path());
  ASSERT_NE(device, nullptr);
  const Bytes format = {0x00, 0x00, 0xE1, 0x00, 0x00, 0x03};
  // With the peer's default answer, SetFeature succeeds and the peer receives the exact bytes.
  EXPECT_TRUE(device->SetFeature(format.data(), format.size()));
  EXPECT_EQ(remote.ReceiveFeatureReport(), format);

  // A non-zero acknowledgement status makes SetFeature fail.
  remote.SetFeatureStatus(std::uint8_t{1});
  EXPECT_FALSE(device->SetFeature(format.data(), format.size()));

  // With no acknowledgement at all, SetFeature fails after at least the scaled 5000 ms.
  remote.SetFeatureStatus(std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(device->SetFeature(format.data(), format.size()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, ScaledDuration(5000));

  remote.SetFeatureStatus(std::uint8_t{0});
  EXPECT_TRUE(device->SetFeature(format.data(), format.size()));
  // A zero-length feature is refused.
  EXPECT_FALSE(device->SetFeature(format.data(), 0));
}

// The receive thread reads reports while the caller's thread writes reports
// and features: no acknowledgement may be taken for a report nor the reverse.
TEST_F(SimHid, ConcurrentReaderNeitherSwallowsAcknowledgementsNorLosesReports) {
  SimHidPeer remote(m_dir.Path(), 0x1209, 0x7A10);
  auto device = OpenHidDevice(remote.Path());
  ASSERT_NE(device, nullptr);
  constexpr int kRounds = 40;

  // received is written only by the reader thread and read only after it is joined. count lets the
  // main thread watch progress meanwhile.
  std::atomic<bool> stop{false};
  std::atomic<int> count{0};
  std::vector<Bytes> received;
  std::thread reader([&] {
    while (!stop) {
      std::uint8_t report[64];
      const int n = device->ReadReport(report, sizeof report, 200);
      // A negative result means the device is gone and ends the reader. A result of 0 is a
      // time-out, and the loop checks stop again.
      if (n < 0) break;
      if (n > 0) {
        received.emplace_back(report, report + n);
        ++count;
      }
    }
  });
  std::thread feeder([&] {
    // Input reports are sent from their own thread while features and writes go out from the main
    // thread.
    for (int i = 0; i < kRounds; ++i) remote.SendInputReport(Report(std::to_string(i)));
  });
  int applied = 0;
  for (int i = 0; i < kRounds; ++i) {
    // Byte 1 carries the round number, so the peer can check that features arrive in order.
    const Bytes format = {0x00, static_cast<std::uint8_t>(i), 0x4B, 0x00, 0x00, 0x03};
    if (device->SetFeature(format.data(), format.size())) ++applied;
    const Bytes out = Report("w" + std::to_string(i));
    EXPECT_EQ(device->WriteReport(out.data(), out.size(), 1000), 33);
  }
  feeder.join();
  // Outputs and features must reach the peer in the order they were issued, one pair per round.
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(remote.ReceiveOutputReport(), Report("w" + std::to_string(i)));
    const auto feature = remote.ReceiveFeatureReport();
    ASSERT_TRUE(feature.has_value());
    EXPECT_EQ((*feature)[1], i);
  }
  // Waits up to 10 real seconds for the reader to collect every report before stopping it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count < kRounds && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  reader.join();

  // Every feature got its acknowledgement, so the reader swallowed none. Exactly 40 reports
  // arrived in order, so no acknowledgement was taken for a report and none was lost.
  EXPECT_EQ(applied, kRounds);
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(received[i], Report(std::to_string(i))) << i;
}

TEST_F(SimHid, DeviceServesOneUserAtATime) {
  SimHidPeer remote(m_dir.Path(), 0x1209, 0x7A10);
  auto first = OpenHidDevice(remote.Path());
  ASSERT_NE(first, nullptr);
  // A second open is refused while the first is held, and the peer counts that one refusal.
  EXPECT_EQ(OpenHidDevice(remote.Path()), nullptr);
  EXPECT_EQ(remote.Refused(), 1);
  // The first user is undisturbed.
  const Bytes in = Report("still mine");
  ASSERT_TRUE(remote.SendInputReport(in));
  EXPECT_EQ(ReadOne(*first), in);

  // After the first user closes, reopening is retried for up to five seconds rather than expected
  // on the first try.
  first.reset();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::unique_ptr<HidDevice> again;
  while (!again && std::chrono::steady_clock::now() < until) again = OpenHidDevice(remote.Path());
  EXPECT_NE(again, nullptr);
}

TEST_F(SimHid, OpenFailsWhenTheDeviceDoesNotAnswerOrIsNotThere) {
  // A socket path with no peer and an empty path both fail at once.
  EXPECT_EQ(OpenHidDevice(m_dir.Path() + "/hid/1209-7a10-0"), nullptr);
  EXPECT_EQ(OpenHidDevice(""), nullptr);
  SimHidPeer silent(m_dir.Path(), 0x1209, 0x7A10);
  // A peer that never sends its greeting makes the open fail, after at least the scaled 2000 ms.
  silent.SetGreeting(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenHidDevice(silent.Path()), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, ScaledDuration(2000));
}

TEST_F(SimHid, DeviceGoneEndsAWaitingReadAtOnce) {
  SimHidPeer remote(m_dir.Path(), 0x1209, 0x7A10);
  auto device = OpenHidDevice(remote.Path());
  ASSERT_NE(device, nullptr);
  // Waits for the connection before sending, so the report is already on its way when the read
  // starts.
  ASSERT_TRUE(remote.WaitConnected());
  const Bytes in = Report("bye");
  ASSERT_TRUE(remote.SendInputReport(in));

  std::atomic<pid_t> reader{0};
  // Two reads with a long time-out. The first should get the queued report. The second should be
  // waiting when the peer disconnects.
  auto reading = std::async(std::launch::async, [&] {
    reader = CurrentThreadId();
    std::vector<int> results;
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t report[33];
    for (int i = 0; i < 2; ++i) results.push_back(device->ReadReport(report, sizeof report, 600000));
    return std::make_pair(results, std::chrono::steady_clock::now() - start);
  });
  // Gone while the read waits.
  ASSERT_TRUE(WaitUntil([&] { return reader != 0; }));
  // The disconnect happens only once the reader thread is blocked, so it lands on a read already
  // waiting.
  WaitUntilBlocked(reader);
  remote.Disconnect();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [results, waited] = reading.get();
  EXPECT_EQ(results, (std::vector<int>{33, -1}));  // what was sent before still arrives
  // Ending within a tenth of the time-out shows the read ended because of the disconnect, not its
  // time-out.
  EXPECT_LT(waited, ScaledDuration(600000) / 10);

  // After the disconnect, writes return -1 and features fail.
  EXPECT_EQ(device->WriteReport(in.data(), in.size(), 1000), -1);
  EXPECT_FALSE(device->SetFeature(in.data(), 6));
}

}  // namespace
