// The remote as a simulated USB device, seen through the host side of the
// simulated USB back-end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SimUsbPeer.h"
#include "platform/Clock.h"
#include "platform/HidDevice.h"
#include "platform/UsbIds.h"
#include "platform/UsbPipe.h"
#include "simulator/CHidTransport.h"
#include "simulator/CPipeTransport.h"
#include "simulator/CRemote.h"

namespace qor::sim {
namespace {

using platform::PipeClass;

std::string ReadTransfer(platform::UsbPipe& pipe, std::uint32_t timeoutMs = 20000) {
  char buffer[platform::kMaxPipeTransfer];
  const auto result = pipe.Read(buffer, sizeof buffer, timeoutMs);
  if (result.status != platform::TransferResult::Status::Done) return "<none>";
  return std::string(buffer, result.count);
}

TEST(PipeDevice, EveryReplyLineIsATransferOfItsOwn) {
  SimUsbDir dir;
  CRemote remote;
  // With false the device appears under the first pipe class only; the next test passes true and
  // it appears under the second class instead.
  CPipeTransport device(remote, {dir.Path(), false, "dev0"});
  ASSERT_EQ(device.Start(), "");
  EXPECT_TRUE(platform::UsbPipeDevicePresent(PipeClass::First));
  EXPECT_FALSE(platform::UsbPipeDevicePresent(PipeClass::Second));
  auto in = platform::OpenUsbPipe(PipeClass::First, "1");
  auto out = platform::OpenUsbPipe(PipeClass::First, "0");
  ASSERT_TRUE(in && out);
  // The command is written only after the remote has seen the host open its line.
  ASSERT_TRUE(remote.WaitFor([](const CRemoteState& s) { return s.hostOpen; }, 20000));

  // The remote records the command without its "\r\n" ending, as the Commands check below shows.
  const std::string command = "GCFI\r\n";
  ASSERT_EQ(out->Write(command.data(), command.size(), 1000).status, platform::TransferResult::Status::Done);
  EXPECT_EQ(ReadTransfer(*in), "Product: Pellam\n\r");
  // GCFI answers with eleven lines. The first was checked above, and these are the other ten, each
  // of which must be a separate transfer ending in "\n\r" (LF before CR). The streamed `line`
  // names the one that failed.
  for (int line = 2; line <= 11; ++line) {
    const std::string transfer = ReadTransfer(*in);
    EXPECT_EQ(transfer.substr(transfer.size() - 2), "\n\r") << line;
  }
  // A short 200 ms wait is enough to show that no twelfth transfer follows.
  EXPECT_EQ(ReadTransfer(*in, 200), "<none>");
  EXPECT_EQ(remote.Commands(), std::vector<std::string>{"GCFI"});

  // Closing both pipes closes the line; Stop unplugs the device.
  in.reset();
  out.reset();
  // The line counts as closed only once both pipes are gone, so the wait comes after both resets.
  EXPECT_TRUE(remote.WaitFor([](const CRemoteState& s) { return !s.hostOpen; }, 20000));
  // Stop removes the device from the pipe class and deletes its location on disk.
  device.Stop();
  EXPECT_FALSE(platform::UsbPipeDevicePresent(PipeClass::First));
  EXPECT_FALSE(std::filesystem::exists(device.Location()));
}

TEST(PipeDevice, SecondClassAndAStartUpReportWhenOpened) {
  SimUsbDir dir;
  CRemote remote;
  // The report is queued before Start and comes as the first transfer once the host opens the read
  // pipe "1", without any command being written.
  remote.InjectOnHostOpen("Device Started - OK\n\r");
  CPipeTransport device(remote, {dir.Path(), true, "dev0"});
  ASSERT_EQ(device.Start(), "");
  EXPECT_FALSE(platform::UsbPipeDevicePresent(PipeClass::First));
  auto in = platform::OpenUsbPipe(PipeClass::Second, "1");
  ASSERT_TRUE(in);
  EXPECT_EQ(ReadTransfer(*in), "Device Started - OK\n\r");
}

TEST(PipeDevice, ARemoteThatLeavesIsAnUnpluggedDevice) {
  SimUsbDir dir;
  CRemoteProfile profile;
  // The remote leaves when it hears GPID, so the pending read must fail rather than wait out its
  // 60 s.
  profile.behaviour.disconnectOn = "GPID";
  CRemote remote(profile);
  CPipeTransport device(remote, {dir.Path(), false, "dev0"});
  ASSERT_EQ(device.Start(), "");
  auto in = platform::OpenUsbPipe(PipeClass::First, "1");
  auto out = platform::OpenUsbPipe(PipeClass::First, "0");
  ASSERT_TRUE(in && out);
  const std::string command = "GPID\r\n";
  ASSERT_EQ(out->Write(command.data(), command.size(), 1000).status, platform::TransferResult::Status::Done);
  char buffer[64];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(in->Read(buffer, sizeof buffer, 60000).status, platform::TransferResult::Status::Failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "a waiting read ends at once";
  EXPECT_TRUE(device.Disconnected());
  EXPECT_FALSE(platform::UsbPipeDevicePresent(PipeClass::First));
}

TEST(PipeDevice, BadPlacesAreRefused) {
  SimUsbDir dir;
  CRemote remote;
  // Start returns the error text, so a non-empty result means refusal. These two cases are an
  // empty directory and a name containing "../".
  EXPECT_NE(CPipeTransport(remote, {"", false, "dev0"}).Start(), "");
  EXPECT_NE(CPipeTransport(remote, {dir.Path(), false, "../x"}).Start(), "");
  // A plain file where a socket belongs is not replaced.
  const std::string folder = dir.Path() + "/" + platform::kPipeClassFirstGuid + "/dev0";
  // This builds the folder the device would use under the first class (the `false` flag), with a
  // regular file where pipe "0" would go.
  std::filesystem::create_directories(folder);
  { std::ofstream(folder + "/0") << "keep"; }
  EXPECT_NE(CPipeTransport(remote, {dir.Path(), false, "dev0"}).Start(), "");
  // After the refusal, the file is still a regular file.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/0"));
}

// The 6-byte format report: baud little-endian, then (data bits - 5),
// 0x08 two stop bits, 0x10 parity, 0x20 odd.
TEST(HidDevice, FormatReports) {
  // Each case is a raw report, whether it should decode, and the settings expected when it does.
  struct Case {
    std::vector<std::uint8_t> report;
    bool valid;
    CLineSettings settings;
  };
  using P = CLineSettings::Parity;
  // Worked through: bytes 0x00,0xE1 make 0xE100 = 57600, and 0x03 = 8-5, so 8N1. Next, 0x4B00 =
  // 19200, and 0x33 = 0x20|0x10|0x03 gives odd parity. Last, 0x2580 = 9600, and 0x1A =
  // 0x10|0x08|0x02 gives 7 data bits, even parity and two stop bits.
  const Case cases[] = {
      {{0, 0x00, 0xE1, 0, 0, 0x03}, true, CLineSettings::Make(57600, 8, P::kNone, 1)},
      {{0, 0x00, 0x4B, 0, 0, 0x33}, true, CLineSettings::Make(19200, 8, P::kOdd, 1)},
      {{0, 0x80, 0x25, 0, 0, 0x1A}, true, CLineSettings::Make(9600, 7, P::kEven, 2)},
      {{0, 0x00, 0x4B, 0, 0, 0x04}, false, {}},  // 9 data bits
      {{0, 0, 0, 0, 0, 0x03}, false, {}},        // rate 0
      {{1, 0x00, 0x4B, 0, 0, 0x03}, false, {}},  // another report id
      {{0, 0x00, 0x4B, 0, 0}, false, {}},        // short
  };
  for (const Case& c : cases) {
    CLineSettings got;
    EXPECT_EQ(CHidTransport::DecodeFormatReport(c.report.data(), c.report.size(), &got), c.valid);
    if (c.valid) {
      EXPECT_EQ(got, c.settings) << got.ToString();
    }
  }
}

// `dir` and `remote` are declared before `device`, whose initializer uses both, so they exist when
// it is built.
class HidBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device.Start(), "");
    host = platform::OpenHidDevice(device.Location());
    ASSERT_TRUE(host);
  }
  void Write(const std::string& text) {
    // The output report is 33 bytes: byte 2 holds the count and the data starts at byte 3, leaving
    // room for at most 30 data bytes.
    std::vector<std::uint8_t> report(33, 0);
    report[2] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), report.begin() + 3);
    ASSERT_EQ(host->WriteReport(report.data(), report.size(), 1000), 33);
  }
  bool SetFormat(std::uint32_t baud, std::uint8_t format) {
    // Report id 0, then the baud rate little-endian, then the format byte. For example, 19200 =
    // 0x4B00 gives 0x00,0x4B,0,0.
    const std::uint8_t report[6] = {0,
                                    std::uint8_t(baud),
                                    std::uint8_t(baud >> 8),
                                    std::uint8_t(baud >> 16),
                                    std::uint8_t(baud >> 24),
                                    format};
    return host->SetFeature(report, sizeof report);
  }
  // The data bytes of the input reports, until they end with `end` (at most `ms` scaled milliseconds).
  std::string ReadUntil(const std::string& end, std::uint32_t ms = 20000) {
    std::string text;
    std::uint8_t report[64];
    const auto deadline = platform::DeadlineAfter(ms);
    while (!(text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) &&
           std::chrono::steady_clock::now() < deadline) {
      // The 100 ms read timeout lets the loop recheck the deadline; an empty read just tries
      // again.
      const int n = host->ReadReport(report, sizeof report, 100);
      if (n <= 0) continue;
      EXPECT_EQ(n, 33);
      // Byte 2 is the count of data bytes in the report, at most 30.
      EXPECT_LE(report[2], 30);
      text.append(reinterpret_cast<const char*>(report + 3), report[2]);
    }
    return text;
  }

  SimUsbDir dir;
  CRemote remote;
  CHidTransport device{remote, {dir.Path(), 0x1209, 0x7A10, "0"}};
  std::unique_ptr<platform::HidDevice> host;
};

TEST_F(HidBridge, TheRemoteHearsOnlyAtTheFormatTheLastReportSet) {
  EXPECT_EQ(device.Location(), dir.Path() + "/hid/1209-7a10-0");
  // No format has been set yet, so these bytes reach the remote as line errors, and so do the next
  // six, sent at 57600. That makes 12 error bytes in all, and neither GPID is heard as a command.
  Write("GPID\r\n");  // no format set yet
  ASSERT_TRUE(SetFormat(57600, 0x03));
  Write("GPID\r\n");
  EXPECT_TRUE(remote.WaitFor([](const CRemoteState& s) { return s.lineErrorBytes == 12; }, 20000));
  ASSERT_TRUE(SetFormat(19200, 0x03));
  // BridgeSettings follows the last report the bridge accepted.
  EXPECT_EQ(device.BridgeSettings().ToString(), "19200 8N1");
  Write("GBOV\r\n");
  EXPECT_EQ(ReadUntil("\n\r"), "BOV: Boot 2.10\n\r");
  EXPECT_EQ(remote.Commands(), std::vector<std::string>{"GBOV"});
  // A report the bridge cannot take is refused and changes nothing.
  EXPECT_FALSE(SetFormat(19200, 0x07));
  EXPECT_EQ(device.BridgeSettings().ToString(), "19200 8N1");
}

TEST_F(HidBridge, LongRepliesComeInReportsOfThirtyBytes) {
  ASSERT_TRUE(SetFormat(19200, 0x03));
  Write("GCFI\r\n");
  // Reading ends at the last of the eleven lines, so one '\r' per line gives 11. The rfind at 0
  // checks that the text starts with the first line.
  const std::string text = ReadUntil("LastUsed: 4095\n\r");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 11);
  EXPECT_EQ(text.rfind("Product: Pellam\n\r", 0), 0u);
}

TEST_F(HidBridge, ServesOneUserAtATime) {
  // The fixture's `host` still holds the device, so a second open fails.
  EXPECT_FALSE(platform::OpenHidDevice(device.Location())) << "busy";
  host.reset();
  // Reopening is tried only after the remote has seen the first host close.
  EXPECT_TRUE(remote.WaitFor([](const CRemoteState& s) { return !s.hostOpen; }, 20000));
  EXPECT_TRUE(platform::OpenHidDevice(device.Location()));
  const auto found = platform::EnumerateHidDevices();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].vendorId, 0x1209);
  EXPECT_EQ(found[0].productId, 0x7A10);
}

TEST(HidBridgePaced, TheRemotesBytesComeAtItsLineRate) {
  SimUsbDir dir;
  CRemote remote;
  // The fifth field turns pacing on, so bytes reach the host at the line rate of the format set
  // below.
  CHidTransport device(remote, {dir.Path(), 0x1209, 0x7A10, "0", true});
  ASSERT_EQ(device.Start(), "");
  auto host = platform::OpenHidDevice(device.Location());
  ASSERT_TRUE(host);
  const std::uint8_t format[6] = {0, 0x00, 0x4B, 0, 0, 0x03};  // 19200 8N1
  ASSERT_TRUE(host->SetFeature(format, sizeof format));
  const std::string text(2000, 'x');
  // Timing starts before the injection, so `elapsed` covers all 2000 bytes crossing the line.
  const auto start = std::chrono::steady_clock::now();
  remote.Inject(text);
  std::string got;
  std::uint8_t report[64];
  int reports = 0;
  while (got.size() < text.size()) {
    const int n = host->ReadReport(report, sizeof report, 5000);
    ASSERT_EQ(n, 33);
    got.append(reinterpret_cast<const char*>(report + 3), report[2]);
    ++reports;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got, text);
  // 2000 bytes of 10 bits at 19200 baud: 1.04 s of line time, scaled.
  const auto lineTime = platform::ScaledDuration(1042);
  // 2000 bytes × 10 bits (start, 8 data, stop) = 20000 bits, which at 19200 baud is about 1042 ms.
  // Up to a tenth less is allowed.
  EXPECT_GE(elapsed, lineTime * 9 / 10);
  EXPECT_GT(reports, 2000 / 30) << "the bytes come as they cross the line, not in full reports at once";
}

}  // namespace
}  // namespace qor::sim
