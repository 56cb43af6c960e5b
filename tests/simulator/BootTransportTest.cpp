// The boot loader behind each transport, spoken to by a raw host: the
// hand-over on the application's line, frames at the boot loader's format,
// and the way back with the start-up report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "BootHost.h"
#include "RemoteOnPty.h"
#include "SimUsbPeer.h"
#include "platform/Clock.h"
#include "platform/HidDevice.h"
#include "platform/UsbPipe.h"
#include "simulator/CHidTransport.h"
#include "simulator/CPipeTransport.h"

namespace qor::sim::test {
namespace {

using platform::PipeClass;
using Status = platform::TransferResult::Status;

// Waits until `condition` holds, looking every few milliseconds, at most `ms` scaled milliseconds.
bool Eventually(const std::function<bool()>& condition, std::uint32_t ms = 20000) {
  const auto deadline = platform::DeadlineAfter(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

CRemoteProfile QuickStart() {
  CRemoteProfile p;
  p.boot.startupMs = 0;
  return p;
}

Bytes ReadRequest(std::uint32_t address, std::uint16_t count) {
  Bytes d = Args32({address});
  Le16(d, count);
  return d;
}

// ---------------------------------------------------------------------------
// Pseudo-terminal

class BootOnPty : public RemoteOnPty {
 protected:
  // Reads answers until `count` of them came (or `ms` scaled milliseconds passed).
  std::vector<Answer> Answers(std::size_t count, std::uint32_t ms = 20000) {
    std::vector<Answer> answers;
    std::string pending;
    const auto deadline = platform::DeadlineAfter(ms);
    while (answers.size() < count && std::chrono::steady_clock::now() < deadline) {
      pending += host->ReadCount(1, 100);
      std::string rest;
      const auto parsed = ParseAnswers(0, pending, &rest);
      if (!parsed) {
        ADD_FAILURE() << "not an answer: " << pending.size() << " bytes";
        break;
      }
      answers.insert(answers.end(), parsed->begin(), parsed->end());
      pending = rest;
    }
    return answers;
  }
};

TEST_F(BootOnPty, HandOverThenFramesAt115200OddParityThenBackToTheApplication) {
  CRemoteProfile profile;
  profile.boot.startupMs = 2000;  // time for the host to go back to 19200 8N1
  Start(profile);
  host->Send("BOOT");
  EXPECT_EQ(host->ReadCount(3, 20000), "ACK");
  ASSERT_TRUE(
      remote->WaitFor([](const CRemoteState& s) { return s.program == RemoteProgram::kBootLoader; }, 20000));

  // At the application's format the boot loader hears garbage.
  host->Write(HostFrame(0, 0));
  ASSERT_TRUE(remote->WaitFor([](const CRemoteState& s) { return s.lineErrorBytes >= 9; }, 20000));
  host->SetLine(115200, 'O');
  ASSERT_TRUE(remote->WaitFor([](const CRemoteState& s) { return s.hostSettings.ToString() == "115200 8O1"; },
                              20000));
  host->Write(HostFrame(0, 0));
  auto answers = Answers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].command, 0);

  // Program, validate, read back: frames may follow each other without a pause.
  Bytes program = Args32({0x300000});
  for (int i = 0; i < 240; ++i) program.push_back(static_cast<std::uint8_t>(i));
  host->Write(HostFrame(0, 2, program) + HostFrame(0, 3) + HostFrame(0, 8, ReadRequest(0x300000 + 100, 120)));
  answers = Answers(3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0].ack && answers[1].ack);
  ASSERT_EQ(answers[2].command, 8);
  EXPECT_EQ(answers[2].data[5], 120);
  EXPECT_EQ(answers[2].data[6], 100);
  EXPECT_EQ(answers[2].data.back(), 219);

  host->Write(HostFrame(0, 21));
  EXPECT_EQ(Answers(1), std::vector<Answer>{Ack()});
  host->SetLine(19200);
  EXPECT_EQ(host->ReadCount(21, 20000), "Device Started - OK\n\r");
  EXPECT_EQ(host->Ask("GPID"), "PID: Pellam\n\r");
}

// ---------------------------------------------------------------------------
// HID bridge

class BootOnHid : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device.Start(), "");
    host = platform::OpenHidDevice(device.Location());
    ASSERT_TRUE(host);
  }
  void Write(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 30) {
      const std::size_t n = std::min<std::size_t>(30, bytes.size() - at);
      std::vector<std::uint8_t> report(33, 0);
      report[2] = static_cast<std::uint8_t>(n);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, report.begin() + 3);
      ASSERT_EQ(host->WriteReport(report.data(), report.size(), 1000), 33);
    }
  }
  bool SetFormat(std::uint32_t baud, std::uint8_t format) {
    const std::uint8_t report[6] = {0,
                                    std::uint8_t(baud),
                                    std::uint8_t(baud >> 8),
                                    std::uint8_t(baud >> 16),
                                    std::uint8_t(baud >> 24),
                                    format};
    return host->SetFeature(report, sizeof report);
  }
  // The data of the input reports until `count` bytes came, or `ms` scaled milliseconds passed.
  std::string Read(std::size_t count, std::uint32_t ms = 20000) {
    std::string text;
    std::uint8_t report[64];
    const auto deadline = platform::DeadlineAfter(ms);
    while (text.size() < count && std::chrono::steady_clock::now() < deadline) {
      const int n = host->ReadReport(report, sizeof report, 100);
      if (n == 33)
        text.append(reinterpret_cast<const char*>(report + 3), std::min<std::size_t>(report[2], 30));
    }
    return text;
  }

  SimUsbDir dir;
  CRemote remote{QuickStart()};
  CHidTransport device{remote, {dir.Path()}};
  std::unique_ptr<platform::HidDevice> host;
};

TEST_F(BootOnHid, FramesOnlyAtTheFormatTheBootLoaderListensAt) {
  ASSERT_TRUE(SetFormat(19200, 0x03));
  Write("BOOT\r\n");
  EXPECT_EQ(Read(3), "ACK");
  ASSERT_TRUE(
      remote.WaitFor([](const CRemoteState& s) { return s.program == RemoteProgram::kBootLoader; }, 20000));
  EXPECT_EQ(remote.UartSettings().ToString(), "57600 8O1");
  // The bridge still at 19200 8N1: the frame is garbage to the boot loader.
  Write(HostFrame(1, 0));
  ASSERT_TRUE(remote.WaitFor([](const CRemoteState& s) { return s.lineErrorBytes >= 11; }, 20000));
  ASSERT_TRUE(SetFormat(57600, 0x33));  // 8 data bits, odd parity, 1 stop bit
  EXPECT_EQ(device.BridgeSettings().ToString(), "57600 8O1");
  // A read of 120 bytes: its reply frame of 131 bytes spans five reports.
  remote.WriteFlash(0x200100, Bytes(120, 0x5C));
  Write(HostFrame(1, 8, ReadRequest(0x200100, 120)));
  const std::string reply = Read(131);
  const auto answers = ParseAnswers(1, reply);
  ASSERT_TRUE(answers && answers->size() == 1) << reply.size() << " bytes";
  EXPECT_EQ((*answers)[0].data, [] {
    Bytes d{0};
    Le32(d, 0x200100);
    d.push_back(120);
    d.insert(d.end(), 120, 0x5C);
    return d;
  }());
  EXPECT_EQ(remote.Inspect([](const CRemoteState& s) { return s.frameCounts[8]; }), 1u);
}

// ---------------------------------------------------------------------------
// Pipe device

std::string ReadTransfer(platform::UsbPipe& pipe, std::uint32_t timeoutMs = 20000) {
  char buffer[platform::kMaxPipeTransfer];
  const auto result = pipe.Read(buffer, sizeof buffer, timeoutMs);
  if (result.status != Status::Done) return "<none>";
  return std::string(buffer, result.count);
}

void WriteTransfer(platform::UsbPipe& pipe, const std::string& bytes) {
  ASSERT_EQ(pipe.Write(bytes.data(), bytes.size(), 5000).status, Status::Done);
}

TEST(BootOnPipe, TheRemoteReenumeratesAsItsBootLoaderAndBack) {
  for (int type : {6, 7}) {
    SimUsbDir dir;
    CRemoteProfile profile = QuickStart();
    profile.boot.deviceType = type;
    CRemote remote(profile);
    CPipeTransport device(remote, {dir.Path(), false, "dev0"});
    ASSERT_EQ(device.Start(), "");
    auto in = platform::OpenUsbPipe(PipeClass::First, "1");
    auto out = platform::OpenUsbPipe(PipeClass::First, "0");
    ASSERT_TRUE(in && out);
    WriteTransfer(*out, "BOOT\r\n");
    EXPECT_EQ(ReadTransfer(*in), "ACK");
    // The application's device leaves the bus; the pipes opened on it are dead.
    char buffer[16];
    EXPECT_EQ(in->Read(buffer, sizeof buffer, 20000).status, Status::Failed);
    const PipeClass bootClass = type == 6 ? PipeClass::Second : PipeClass::First;
    const std::string bootFolder =
        dir.Path() + "/" + (type == 6 ? platform::kPipeClassSecondGuid : platform::kPipeClassFirstGuid) +
        "/dev0";
    ASSERT_TRUE(Eventually(
        [&] { return device.Location() == bootFolder && platform::UsbPipeDevicePresent(bootClass); }));
    if (type == 6) {
      EXPECT_FALSE(platform::UsbPipeDevicePresent(PipeClass::First));
    }

    in = platform::OpenUsbPipe(bootClass, "1");
    out = platform::OpenUsbPipe(bootClass, "0");
    ASSERT_TRUE(in && out);
    WriteTransfer(*out, HostFrame(2, 0));
    const auto identify = ParseAnswers(2, ReadTransfer(*in));
    ASSERT_TRUE(identify && identify->size() == 1) << "the whole reply frame in one transfer";
    // A read of 4000 bytes: its reply of 4018 bytes is one transfer, the count a u16.
    // (Written into the configuration space: the firmware stays as it was validated.)
    remote.WriteFlash(0x204000, Bytes(4000, 0xA5));
    WriteTransfer(*out, HostFrame(2, 8, ReadRequest(0x204000, 4000)));
    const std::string transfer = ReadTransfer(*in);
    EXPECT_EQ(transfer.size(), 4018u);
    const auto read = ParseAnswers(2, transfer);
    ASSERT_TRUE(read && read->size() == 1);
    EXPECT_EQ(Get16((*read)[0].data, 5), 4000);
    // A checksum block: the acknowledgement and the reply are transfers of their own.
    WriteTransfer(*out, HostFrame(2, 5));
    EXPECT_EQ(ReadTransfer(*in), "\x90");
    EXPECT_EQ(ParseAnswers(2, ReadTransfer(*in))->at(0).command, 5);

    WriteTransfer(*out, HostFrame(2, 21));
    EXPECT_EQ(ReadTransfer(*in), "\x90");
    EXPECT_EQ(in->Read(buffer, sizeof buffer, 20000).status, Status::Failed)
        << "the boot loader's device left";
    const std::string appFolder = dir.Path() + "/" + platform::kPipeClassFirstGuid + "/dev0";
    ASSERT_TRUE(Eventually([&] {
      return remote.Program() == RemoteProgram::kApplication && device.Location() == appFolder &&
             platform::UsbPipeDevicePresent(PipeClass::First);
    }));
    if (type == 6) {
      EXPECT_FALSE(platform::UsbPipeDevicePresent(PipeClass::Second));
    }
    in = platform::OpenUsbPipe(PipeClass::First, "1");
    ASSERT_TRUE(in);
    EXPECT_EQ(ReadTransfer(*in), "Device Started - OK\n\r") << "sent once the host opened the new device";
  }
}

TEST(BootOnPipe, StartsInTheBootLoaderAfterTheResetButton) {
  SimUsbDir dir;
  CRemoteProfile profile;
  profile.boot.startInBoot = true;
  CRemote remote(profile);
  CPipeTransport device(remote, {dir.Path(), false, "dev0"});
  ASSERT_EQ(device.Start(), "");
  EXPECT_TRUE(platform::UsbPipeDevicePresent(PipeClass::Second));
  EXPECT_FALSE(platform::UsbPipeDevicePresent(PipeClass::First));
  auto in = platform::OpenUsbPipe(PipeClass::Second, "1");
  auto out = platform::OpenUsbPipe(PipeClass::Second, "0");
  ASSERT_TRUE(in && out);
  WriteTransfer(*out, HostFrame(2, 0));
  EXPECT_EQ(ParseAnswers(2, ReadTransfer(*in))->at(0).command, 0);
}

TEST(BootOnPipe, AParkedRemoteStaysOnTheBusAndResumesOnTheApplicationsPipes) {
  for (int type : {6, 7}) {
    SCOPED_TRACE(type);
    SimUsbDir dir;
    CRemoteProfile profile = QuickStart();
    profile.boot.deviceType = type;
    profile.gvcf = true;
    profile.boot.timeoutMs = 0;
    profile.boot.parkTimeoutMs = 500;
    CRemote remote(profile);
    CPipeTransport device(remote, {dir.Path(), false, "dev0"});
    ASSERT_EQ(device.Start(), "");
    auto in = platform::OpenUsbPipe(PipeClass::First, "1");
    auto out = platform::OpenUsbPipe(PipeClass::First, "0");
    ASSERT_TRUE(in && out);
    // The acknowledgement and each line are transfers of their own.
    WriteTransfer(*out, "GVCF\r\n");
    EXPECT_EQ(ReadTransfer(*in), "ACK");
    EXPECT_EQ(ReadTransfer(*in), "Start: 2097152\n\r");
    EXPECT_EQ(ReadTransfer(*in), type == 6 ? "Used: 4096\n\r" : "Address: 2097152\n\r");
    WriteTransfer(*out, "PARK DN\r\n");
    while (true) {
      const std::string transfer = ReadTransfer(*in);
      ASSERT_NE(transfer, "<none>");
      if (transfer == "ACK") break;  // after the rest of GVCF's lines
    }
    // The library closes its link; the application's device stays on the bus.
    in.reset();
    out.reset();
    const PipeClass bootClass = type == 6 ? PipeClass::Second : PipeClass::First;
    ASSERT_TRUE(Eventually([&] {
      return remote.Program() == RemoteProgram::kBootLoader && platform::UsbPipeDevicePresent(bootClass);
    }));
    EXPECT_TRUE(platform::UsbPipeDevicePresent(PipeClass::First));
    if (type == 6) {
      // The parked application hears nothing on its device.
      auto appOut = platform::OpenUsbPipe(PipeClass::First, "0");
      ASSERT_TRUE(appOut);
      WriteTransfer(*appOut, "GPID\r\n");
    }
    auto bootIn = platform::OpenUsbPipe(bootClass, "1");
    auto bootOut = platform::OpenUsbPipe(bootClass, "0");
    ASSERT_TRUE(bootIn && bootOut);
    WriteTransfer(*bootOut, HostFrame(2, 0));
    EXPECT_EQ(ParseAnswers(2, ReadTransfer(*bootIn))->at(0).command, 0);
    WriteTransfer(*bootOut, HostFrame(2, 19, {'C', 'F', 0}));
    EXPECT_EQ(ReadTransfer(*bootIn), "\x90");
    bootIn.reset();
    bootOut.reset();
    // At once, as the library's start-up confirmation opens them: the
    // application's pipes are there, and the report comes on them.
    in = platform::OpenUsbPipe(PipeClass::First, "1");
    out = platform::OpenUsbPipe(PipeClass::First, "0");
    ASSERT_TRUE(in && out);
    EXPECT_EQ(ReadTransfer(*in), "Device Started - OK\n\r");
    WriteTransfer(*out, "GPID\r\n");
    EXPECT_EQ(ReadTransfer(*in), "PID: Pellam\n\r");
    if (type == 6) {
      EXPECT_FALSE(platform::UsbPipeDevicePresent(PipeClass::Second)) << "the boot loader's device left";
    }
    const auto commands = remote.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "GPID"), 1);
  }
}

}  // namespace
}  // namespace qor::sim::test
