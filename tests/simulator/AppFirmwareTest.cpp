// The application firmware's command set, byte for byte, through a real
// pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "RemoteOnPty.h"

namespace qor::sim::test {
namespace {

class AppFirmware : public RemoteOnPty {};

struct Exchange {
  const char* sent;  // exactly as written to the line
  std::string reply;
};

TEST_F(AppFirmware, AnswersEachCommandByteForByte) {
  Start();
  const Exchange table[] = {
      {"DUMMY\n\r\n", "NAK\n\r"},
      {"GPID\r\n", "PID: Pellam\n\r"},
      {"GBOV\r\n", "BOV: Boot 2.10\n\r"},
      {"GAPV\r\n", "APV: App. 1.2.3.4\n\r"},
      {"GBLV\r\n", "ACK 85\n\r"},
      {"GCFI\r\n",
       "Product: Pellam\n\rSerial: 0000104217\n\rHardware: Rev. C\n\rBoot: 2.10\n\r"
       "Application: App. 1.2.3.4\n\rLanguage: English\n\rDisplay: 240x320\n\rFlash: 4194304\n\r"
       "Capacity: 65536\n\rAddress: 2097152\n\rLastUsed: 4095\n\r"},
      {"STTR\r\n", "ACKACK"},
      {"HELLO\r\n", "NAK\n\r"},
      {"GPID 1\r\n", "NAK\n\r"},
      {"gpid\r\n", "NAK\n\r"},
      {"ACK\r\n", "NAK\n\r"},  // no learnt code waits for it
      // GVCF is read with a 3-byte read: refused without a line end. (The
      // hand-over commands are acknowledged; BootTransportTest follows them.)
      {"GVCF\r\n", "NAK"},
  };
  for (const auto& e : table) {
    host->Write(e.sent);
    EXPECT_EQ(host->ReadReply(), e.reply) << "sent " << e.sent;
  }
}

TEST_F(AppFirmware, TakesCommandsAtCrOrLfAndIgnoresEmptyLines) {
  Start();
  // One command per terminator style, blank lines between: one reply each.
  host->Write("\r\n\r\nGPID\rGAPV\nGBOV\r\n\n\n");
  EXPECT_EQ(host->ReadReply(), "PID: Pellam\n\rAPV: App. 1.2.3.4\n\rBOV: Boot 2.10\n\r");
  EXPECT_EQ(remote->Commands(), (std::vector<std::string>{"GPID", "GAPV", "GBOV"}));
  // A command split over several writes is still one command.
  host->Write("GB");
  EXPECT_EQ(host->ReadReply(300), "");
  host->Write("LV\r\n");
  EXPECT_EQ(host->ReadReply(), "ACK 85\n\r");
}

TEST_F(AppFirmware, OverlongLineIsRefusedAndForgotten) {
  Start();
  host->Write(std::string(300, 'G') + "\r\n");
  EXPECT_EQ(host->ReadReply(), "NAK\n\r");
  EXPECT_EQ(host->Ask("GPID"), "PID: Pellam\n\r");
}

TEST_F(AppFirmware, IdentityFromTheProfileFollowsTheUpdatersReadingRules) {
  CRemoteProfile profile;
  profile.product = "Salmo";
  profile.appVersion = "App. 2.5.10.1";
  Start(profile);

  // The updater drops the first 5 characters of the GPID reply and cuts at the first line end.
  std::string pid = host->Ask("GPID").substr(5);
  pid = pid.substr(0, pid.find_first_of("\r\n"));
  EXPECT_EQ(pid, "Salmo");
  // The application version is the GAPV text from its sixth character on, trimmed.
  std::string apv = host->Ask("GAPV").substr(5);
  apv = apv.substr(0, apv.find_last_not_of(" \t\r\n") + 1);
  EXPECT_EQ(apv, "App. 2.5.10.1");
}

// A firmware written into the remote brings its version: GAPV and GCFI report
// the text the flash holds at app_version_at, the profile's only while the
// flash holds none there.
TEST_F(AppFirmware, VersionTextInTheFlashIsTheFirmwaresOwn) {
  CRemoteProfile profile;
  profile.appVersionAt = 0x220040;
  Start(profile);
  EXPECT_EQ(host->Ask("GAPV"), "APV: App. 1.2.3.4\n\r") << "blank flash there";

  const std::string text = "App. 2.6.0.0";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  bytes.push_back('x');
  remote->WriteFlash(0x220040, bytes);
  EXPECT_EQ(host->Ask("GAPV"), "APV: App. 2.6.0.0\n\r") << "up to the NUL";
  EXPECT_NE(host->Ask("GCFI").find("Application: App. 2.6.0.0\n\r"), std::string::npos);

  // At most 40 characters; the flash's end ends the text too.
  remote->WriteFlash(0x220040, std::vector<std::uint8_t>(50, 'A'));
  EXPECT_EQ(host->Ask("GAPV"), "APV: " + std::string(40, 'A') + "\n\r");
  profile.appVersionAt = 0x5FFFFE;
  remote->SetProfile(profile);
  remote->WriteFlash(0x5FFFFE, {'V', '2'});
  EXPECT_EQ(host->Ask("GAPV"), "APV: V2\n\r");
}

// Field i of GCFI is line i from its first space on, as the library splits it.
std::vector<std::string> Fields(const std::string& reply) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t cr; (cr = reply.find('\r', start)) != std::string::npos; start = cr + 1) {
    std::string piece = reply.substr(start, cr - start);
    if (!piece.empty()) piece.pop_back();  // the LF before the CR
    const std::size_t space = piece.find(' ');
    fields.push_back(space == std::string::npos ? piece : piece.substr(space));
  }
  fields.push_back(reply.substr(start));
  return fields;
}

TEST_F(AppFirmware, ConfigurationFieldsCarryTheAreaFromTheProfile) {
  CRemoteProfile profile;
  profile.cfCapacity = 2048;  // larger than one 1023-byte read of the host
  profile.cfAddress = 0xF00000;
  profile.cfLastUsed = 1500;
  Start(profile);
  const auto fields = Fields(host->Ask("GCFI"));
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(std::atoi(fields[8].c_str()), 2048);
  EXPECT_EQ(std::atoi(fields[9].c_str()), 0xF00000);
  EXPECT_EQ(std::atoi(fields[10].c_str()), 1500);
  EXPECT_EQ(fields[8], " 2048");
  EXPECT_EQ(fields[11], "");

  profile.cfiLines = 9;  // field 8 present, 9 and 10 missing
  remote->SetProfile(profile);
  EXPECT_EQ(Fields(host->Ask("GCFI")).size(), 10u);
}

TEST_F(AppFirmware, BatteryLevelAndProfileChangesApplyAtOnce) {
  Start();
  CRemoteProfile profile = remote->Profile();
  profile.battery = 1;
  remote->SetProfile(profile);
  EXPECT_EQ(host->Ask("GBLV"), "ACK 1\n\r");
}

TEST_F(AppFirmware, RecordsEveryLineAndByteItHeard) {
  Start();
  host->Write("DUMMY\n\r\n");
  host->ReadReply();
  host->Ask("GPID");
  EXPECT_EQ(remote->Commands(), (std::vector<std::string>{"DUMMY", "GPID"}));
  const auto heard = remote->HeardBytes();
  EXPECT_EQ(std::string(heard.begin(), heard.end()), "DUMMY\n\r\nGPID\r\n");
  remote->ClearRecords();
  EXPECT_TRUE(remote->Commands().empty());
  EXPECT_TRUE(remote->HeardBytes().empty());
}

TEST_F(AppFirmware, InjectedTextReachesTheHost) {
  Start();
  remote->Inject("Device Started - OK\n\r");
  EXPECT_EQ(host->ReadReply(), "Device Started - OK\n\r");
}

}  // namespace
}  // namespace qor::sim::test
