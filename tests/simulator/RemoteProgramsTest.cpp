// The remote switching programs: the hand-over to the boot loader, restarts
// with their start-up reports, the reset button, and the application reading
// its configuration area from the flash. Driven through the line side of
// CRemote, without a transport.
#include <gtest/gtest.h>

#include "BootHost.h"
#include "platform/Clock.h"
#include "simulator/CRemote.h"
#include "simulator/SegmentHeaders.h"

namespace qor::sim::test {
namespace {

using P = CLineSettings::Parity;

class RemotePrograms : public ::testing::Test {
 protected:
  void Make(CRemoteProfile profile = {}, RemoteLink link = RemoteLink::kSerial) {
    profile.boot.startupMs = 0;
    remote = std::make_unique<CRemote>(profile);
    remote->SetLink(link);
    mode = link == RemoteLink::kSerial ? 0 : link == RemoteLink::kHid ? 1 : 2;
  }
  void Send(const std::string& bytes, const CLineSettings& at) {
    remote->Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), at);
  }
  void HandOver(const std::string& command = "BOOT") {
    remote->HostOpened(app);
    Send(command + "\r\n", app);
    ASSERT_EQ(remote->Poll(app), "ACK");
    ASSERT_EQ(remote->Program(), RemoteProgram::kBootLoader);
  }
  std::vector<Answer> Ask(int command, const Bytes& data = {}) {
    const CLineSettings boot = remote->UartSettings();
    Send(HostFrame(mode, command, data), boot);
    return ParseAnswers(mode, remote->Poll(boot)).value_or(std::vector<Answer>{Reply(-2)});
  }
  // What reaches the host at `settings` within `ms` (scaled), polled as a transport would.
  std::string Listen(const CLineSettings& settings, std::uint32_t ms) {
    std::string got;
    const auto deadline = platform::DeadlineAfter(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      got += remote->Poll(settings);
      platform::SleepMs(std::max<std::uint32_t>(1, remote->MsUntilNextEvent(10)));
    }
    return got;
  }

  const CLineSettings app = CLineSettings::Make(19200, 8, P::kNone, 1);
  std::unique_ptr<CRemote> remote;
  int mode = 0;
};

TEST_F(RemotePrograms, HandOverStartsTheBootLoaderAtTheRateAndFrameModeOfTheLink) {
  const struct {
    RemoteLink link;
    const char* uart;
  } links[] = {{RemoteLink::kSerial, "115200 8O1"},
               {RemoteLink::kHid, "57600 8O1"},
               {RemoteLink::kPipe, "115200 8O1"}};
  for (const auto& l : links) {
    for (const char* command : {"BOOT", "DLCF", "ULCF"}) {
      Make({}, l.link);
      HandOver(command);
      EXPECT_EQ(remote->UartSettings().ToString(), l.uart);
      const auto answers = Ask(0);
      ASSERT_EQ(answers.size(), 1u) << command;
      EXPECT_EQ(answers[0].command, 0);
      EXPECT_EQ(Get32(answers[0].data, 1), 234u);
    }
  }
  // The application's format means nothing to the boot loader.
  Make();
  HandOver();
  Send(HostFrame(0, 0), app);
  EXPECT_EQ(remote->LineErrorBytes(), 9u);
  EXPECT_EQ(remote->Poll(app), "");
  EXPECT_EQ(remote->Inspect([](const CRemoteState& s) { return s.frameCounts[0]; }), 0u);
  // GVCF and PARK stay unknown to this firmware.
  Make();
  remote->HostOpened(app);
  Send("GVCF\r\n", app);
  EXPECT_EQ(remote->Poll(app), "NAK");
  Send("PARK DN\r\n", app);
  EXPECT_EQ(remote->Poll(app), "NAK\n\r");
  EXPECT_EQ(remote->Program(), RemoteProgram::kApplication);
}

TEST_F(RemotePrograms, RebootStartsTheApplicationWhichReportsWhetherItsProgramIsValid) {
  Make();
  HandOver();
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  EXPECT_EQ(remote->Program(), RemoteProgram::kApplication);
  EXPECT_EQ(remote->UartSettings().ToString(), "19200 8N1");
  EXPECT_EQ(remote->Poll(app), "Device Started - OK\n\r");
  Send("GPID\r\n", app);
  EXPECT_EQ(remote->Poll(app), "PID: Pellam\n\r");

  // Programming the program area without validating it afterwards: the
  // application reports NOK and the boot loader takes over again.
  HandOver();
  Bytes program = Args32({0x300000});
  program.push_back(0x12);
  EXPECT_EQ(Ask(2, program), std::vector<Answer>{Ack()});
  EXPECT_FALSE(remote->ProgramValid());
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  EXPECT_EQ(remote->Poll(app), "Device Started - NOK\n\r");
  EXPECT_EQ(remote->Program(), RemoteProgram::kBootLoader);
  EXPECT_EQ(Ask(3), std::vector<Answer>{Ack()});
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  EXPECT_EQ(remote->Poll(app), "Device Started - OK\n\r");
  EXPECT_EQ(remote->Inspect([](const CRemoteState& s) { return s.startupReports; }),
            (std::vector<std::string>{"Device Started - OK", "Device Started - NOK", "Device Started - OK"}));

  // A firmware that fails its own checks reports NOK but keeps running.
  CBehaviour b = remote->Behaviour();
  b.startupNok = true;
  remote->SetBehaviour(b);
  HandOver();
  Ask(21);
  EXPECT_EQ(remote->Poll(app), "Device Started - NOK\n\r");
  EXPECT_EQ(remote->Program(), RemoteProgram::kApplication);
}

TEST_F(RemotePrograms, StartUpReportWaitsForAHostThatClosedTheLine) {
  Make();
  HandOver();
  const CLineSettings boot = remote->UartSettings();
  Send(HostFrame(0, 21), boot);
  EXPECT_EQ(remote->Poll(boot), "\x90");
  // The boot loader's host goes away before the report is out.
  remote->HostClosed();
  EXPECT_EQ(remote->Poll(app), "");
  remote->HostOpened(app);
  EXPECT_EQ(Listen(app, 1000), "Device Started - OK\n\r");
  EXPECT_EQ(remote->Inspect([](const CRemoteState& s) { return s.lostBytes; }), 0u);
}

TEST_F(RemotePrograms, StartsInTheBootLoaderAfterTheResetButtonOrWithoutAValidProgram) {
  CRemoteProfile p;
  p.boot.startInBoot = true;
  Make(p);
  EXPECT_EQ(remote->Program(), RemoteProgram::kBootLoader);
  p = {};
  p.boot.programInvalid = true;
  Make(p, RemoteLink::kHid);
  EXPECT_EQ(remote->Program(), RemoteProgram::kBootLoader);
  EXPECT_EQ(remote->UartSettings().ToString(), "57600 8O1");
  Make();
  remote->PressReset();
  EXPECT_EQ(remote->Program(), RemoteProgram::kBootLoader);
  EXPECT_EQ(remote->ProgramStarts(), 1);
}

TEST_F(RemotePrograms, DlcfErasesTheConfigurationAreaBeforeTheBootLoaderTakesOver) {
  // The host programs the area without clearing it.
  CRemoteProfile p;
  p.boot.clearMsPerSector = 0;
  Make(p);
  EXPECT_EQ(remote->ReadFlash(0x200008, 3), (Bytes{'C', 'F', 0xFF}));
  HandOver("DLCF");
  EXPECT_EQ(remote->ReadFlash(0x200000, 0x10000), Bytes(0x10000, 0xFF));
  EXPECT_EQ(remote->ReadFlash(0x210008, 3), (Bytes{'D', 'B', 0xFF})) << "only the area";
  Make(p);
  HandOver("BOOT");
  EXPECT_EQ(remote->ReadFlash(0x200008, 3), (Bytes{'C', 'F', 0xFF})) << "BOOT erases nothing";
}

TEST_F(RemotePrograms, ApplicationReadsItsConfigurationAreaFromTheFlash) {
  CRemoteProfile p;
  p.cfLastUsed = 999;
  p.boot.clearMsPerSector = 0;
  Make(p);
  // The flash starts with the configuration: a segment "CF" of 1000 bytes,
  // and a segment "DB" after the area.
  EXPECT_EQ(remote->ReadFlash(0x200000, 7), (Bytes{'S', 'E', 'G', 'H', 'E', 'A', 'D'}));
  EXPECT_EQ(remote->ReadFlash(0x200008, 3), (Bytes{'C', 'F', 0xFF}));
  EXPECT_EQ(remote->ReadFlash(0x210008, 3), (Bytes{'D', 'B', 0xFF}));
  const auto lastUsed = [&] {
    remote->HostOpened(app);
    Send("GCFI\r\n", app);
    const std::string reply = remote->Poll(app);
    const std::size_t at = reply.find("LastUsed: ");
    return reply.substr(at + 10, reply.find('\n', at) - at - 10);
  };
  EXPECT_EQ(lastUsed(), "999");
  // A configuration of 5 bytes written through the boot loader.
  HandOver();
  EXPECT_EQ(Ask(14, Args32({0x200000, 0x10000})), (std::vector<Answer>{Ack(), Reply(14)}));
  Bytes program = Args32({0x200000});
  for (std::uint8_t b : {1, 2, 3, 4, 5}) program.push_back(b);
  EXPECT_EQ(Ask(2, program), std::vector<Answer>{Ack()});
  EXPECT_EQ(Ask(3), std::vector<Answer>{Ack()});
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  EXPECT_EQ(lastUsed(), "4");
  // Outside the flash the area's last byte is the profile's.
  p.cfAddress = 0xF00000;
  p.cfLastUsed = 1500;
  Make(p);
  EXPECT_EQ(lastUsed(), "1500");
}

TEST_F(RemotePrograms, KeepsOnlyTheLastHeardBytes) {
  CRemoteProfile p;
  p.heardRecord = 8;
  Make(p);
  remote->HostOpened(app);
  Send("GPID\r\nGBOV\r\n", app);
  const auto heard = remote->HeardBytes();
  EXPECT_EQ(std::string(heard.begin(), heard.end()), "\r\nGBOV\r\n");
}

Bytes Id(const std::string& id) {
  Bytes b(id.begin(), id.end());
  b.push_back(0);
  return b;
}

// A device type 7 remote: a sector for the configuration's backup in front of it.
CRemoteProfile KetrinLayout() {
  CRemoteProfile p;
  p.gvcf = true;
  p.boot.deviceType = 7;
  p.boot.flashBase = 0x1F0000;
  p.flashSize = 0x410000;
  p.cfSpaceStart = 0x1F0000;
  p.boot.clearMsPerSector = 0;
  return p;
}

TEST_F(RemotePrograms, NewerFirmwareDescribesItsConfigurationSpaceInTheLayoutOfItsClass) {
  CRemoteProfile pellam;
  pellam.gvcf = true;
  pellam.boot.clearMsPerSector = 0;
  const struct {
    CRemoteProfile profile;
    const char* reply;
  } table[] = {
      // Where it writes, the bytes in use, the capacity.
      {pellam, "ACKStart: 2097152\n\rUsed: 4096\n\rCapacity: 65536\n\r"},
      // The space's start, the configuration's address, its bytes in use, the size to the area's end.
      {KetrinLayout(), "ACKStart: 2031616\n\rAddress: 2097152\n\rUsed: 4096\n\rSize: 65536\n\r"},
  };
  for (const auto& t : table) {
    Make(t.profile);
    remote->HostOpened(app);
    Send("GVCF\r\n", app);
    EXPECT_EQ(remote->Poll(app), t.reply);
  }

  // What a download writes is what GVCF reports next: a configuration of 300
  // bytes at the space's start, without a backup in front of it.
  Make(KetrinLayout());
  HandOver("PARK DN");
  EXPECT_EQ(Ask(14, Args32({0x1F0000, 0x20000})), (std::vector<Answer>{Ack(), Reply(14)}));
  Bytes program = Args32({0x1F0000});
  const Bytes header = BuildSegmentHeader("CF", "01.00", 300 - 56, "2026- 3- 5", " 9: 7: 3");
  program.insert(program.end(), header.begin(), header.end());
  program.resize(4 + 200, 0x11);
  EXPECT_EQ(Ask(2, program), std::vector<Answer>{Ack()});
  program = Args32({0x1F0000 + 200});
  program.resize(4 + 100, 0x22);
  EXPECT_EQ(Ask(2, program), std::vector<Answer>{Ack()});
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  EXPECT_EQ(remote->Poll(app), "Device Started - OK\n\r");
  Send("GVCF\r\n", app);
  EXPECT_EQ(remote->Poll(app), "ACKStart: 2031616\n\rAddress: 2031616\n\rUsed: 300\n\rSize: 131072\n\r");
  // An empty area: nothing in use (the Pellam layout's download then clears the capacity).
  Make(pellam);
  HandOver("PARK DN");
  Ask(14, Args32({0x200000, 0x10000}));
  Ask(21);
  EXPECT_EQ(remote->Poll(app), "Device Started - OK\n\r");
  Send("GVCF\r\n", app);
  EXPECT_EQ(remote->Poll(app), "ACKStart: 2097152\n\rUsed: 0\n\rCapacity: 65536\n\r");
}

TEST_F(RemotePrograms, ParkingIsAnsweredBusyAsOftenAsSetThenHandsOverParked) {
  CRemoteProfile p;
  p.gvcf = true;
  p.behaviour.parkBusy = 2;
  Make(p);
  remote->HostOpened(app);
  for (const char* command : {"PARK DN", "PARK UP"}) {
    for (int i = 0; i < 2; ++i) {
      Send(std::string(command) + "\r\n", app);
      EXPECT_EQ(remote->Poll(app), "BUSY\n\r") << command;
      EXPECT_EQ(remote->Program(), RemoteProgram::kApplication);
    }
    HandOver(command);
    EXPECT_TRUE(remote->Parked());
    EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
    EXPECT_FALSE(remote->Parked());
    EXPECT_EQ(remote->Poll(app), "Device Started - OK\n\r");
  }
  Send("PARK\r\n", app);
  EXPECT_EQ(remote->Poll(app), "NAK\n\r");
  Send("PARK XX\r\n", app);
  EXPECT_EQ(remote->Poll(app), "NAK\n\r");
  // A plain hand-over is no parking.
  HandOver("BOOT");
  EXPECT_FALSE(remote->Parked());
}

TEST_F(RemotePrograms, AParkedDownloadResumesTheApplicationOnceTheConfigurationIsIn) {
  CRemoteProfile p;
  p.gvcf = true;
  p.boot.clearMsPerSector = 0;
  p.boot.timeoutMs = 0;  // no restart but the parked one
  p.boot.parkTimeoutMs = 100;
  Make(p);
  HandOver("PARK DN");
  // The download as the host makes it: clear the area, program the file, set "CF" valid.
  EXPECT_EQ(Ask(14, Args32({0x200000, 0x10000})), (std::vector<Answer>{Ack(), Reply(14)}));
  Bytes program = Args32({0x200000});
  const Bytes header = BuildSegmentHeader("CF", "01.00", 100, "2026- 3- 5", " 9: 7: 3");
  program.insert(program.end(), header.begin(), header.end());
  program.resize(program.size() + 100, 0x44);
  EXPECT_EQ(Ask(2, program), std::vector<Answer>{Ack()});
  EXPECT_TRUE(remote->ProgramValid()) << "the configuration is no part of the firmware";
  EXPECT_EQ(Ask(19, Id("CF")), std::vector<Answer>{Ack()});
  // The host closes the boot loader's line and listens at the application's.
  remote->HostClosed();
  remote->HostOpened(app);
  EXPECT_EQ(Listen(app, 3000), "Device Started - OK\n\r");
  EXPECT_EQ(remote->Program(), RemoteProgram::kApplication);
  EXPECT_FALSE(remote->Parked());
  Send("GVCF\r\n", app);
  EXPECT_EQ(remote->Poll(app), "ACKStart: 2097152\n\rUsed: 156\n\rCapacity: 65536\n\r");
}

TEST_F(RemotePrograms, AfterTheResetButtonARebootReturnsToTheFirmwareOnlyWhenItHolds) {
  Make();
  remote->HostOpened(app);
  remote->PressReset();
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  EXPECT_EQ(remote->Poll(app), "Device Started - OK\n\r");
  EXPECT_EQ(remote->Program(), RemoteProgram::kApplication);

  // Configuration bytes changed behind the boot loader's back do not matter.
  remote->WriteFlash(0x200100, Bytes(16, 0x00));
  EXPECT_TRUE(remote->FirmwareHolds());
  // A firmware byte changed behind its back: its record still says
  // validated, but the firmware no longer holds.
  remote->WriteFlash(0x300000, Bytes{0x00});
  EXPECT_TRUE(remote->ProgramValid());
  EXPECT_FALSE(remote->FirmwareHolds());
  remote->PressReset();
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  EXPECT_EQ(remote->Poll(app), "Device Started - NOK\n\r");
  EXPECT_EQ(remote->Program(), RemoteProgram::kBootLoader) << "the boot loader takes over again";
  // Validated again (as a repair ends), it starts.
  EXPECT_EQ(Ask(3), std::vector<Answer>{Ack()});
  EXPECT_EQ(Ask(21), std::vector<Answer>{Ack()});
  EXPECT_EQ(remote->Poll(app), "Device Started - OK\n\r");
}

}  // namespace
}  // namespace qor::sim::test
