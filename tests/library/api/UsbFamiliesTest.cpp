// The information, command and IR exports of the USB families, against the
// simulated remote as a device of its own USB driver (Pellam_, Ketrin_) and
// as a USB HID remote behind its HID-to-UART bridge (Pirel_, Drumal_).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FamilyTable.h"
#include "SimulatedUsbRemote.h"
#include "qorcom.h"

namespace {

using qor::sim::CBehaviour;
using qor::sim::CRemoteProfile;
using Kind = SimulatedUsbRemote::Kind;

struct UsbCase {
  Family family;
  Kind kind;
};

void PrintTo(const UsbCase& c, std::ostream* out) { *out << c.family.name; }

class UsbFamily : public ::testing::TestWithParam<UsbCase> {};

TEST_P(UsbFamily, QueriesGiveTheRemotesReplies) {
  const Family& f = GetParam().family;
  SimulatedUsbRemote sim(GetParam().kind);
  ExpectTheDefaultAnswers(f);
  char buffer[4200];
  ASSERT_TRUE(f.cf(9, buffer, 1));
  EXPECT_STREQ(buffer, " 2097152");
  EXPECT_EQ(sim.Heard("GPID"), 1);
  EXPECT_EQ(sim.remote.LineErrorBytes(), 0u) << "the HID bridge was set to the remote's line format";
}

TEST_P(UsbFamily, RefusalsAndSilence) {
  const Family& f = GetParam().family;
  CRemoteProfile profile;
  profile.behaviour.refuse = {"GPID"};
  SimulatedUsbRemote sim(GetParam().kind, profile);
  char buffer[256] = "untouched";
  EXPECT_FALSE(f.product(-1, buffer, 1));
  EXPECT_EQ(LastError(f), "Error 0080: Given command was not supported!");
  sim.SetBehaviour([](CBehaviour& b) { b.silent = true; });
  EXPECT_EQ(f.battery(1), 0);
  EXPECT_EQ(LastError(f), "Error 0030: An error occured when trying to send a command!");
  EXPECT_STREQ(buffer, "untouched");
}

TEST_P(UsbFamily, NoDeviceFailsWithError10) {
  const Family& f = GetParam().family;
  SimUsbDir empty;
  char buffer[64];
  EXPECT_FALSE(f.product(-1, buffer, 1));
  EXPECT_EQ(LastError(f), "Error 0010: Could not open the communication port!");
}

TEST_P(UsbFamily, IrCodesTravelWhole) {
  const Family& f = GetParam().family;
  CRemoteProfile profile;
  profile.learnCode.resize(100);
  for (int i = 0; i < 100; ++i) profile.learnCode[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
  SimulatedUsbRemote sim(GetParam().kind, profile);
  // More than one HID report and more than one ring read.
  std::vector<unsigned char> code(70);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<unsigned char>(0xF0 ^ i);
  ASSERT_TRUE(f.sendIr(255, 2, 38000, static_cast<int>(code.size()), code.data(), 1)) << LastError(f);
  const auto codes = sim.remote.IrCodes();
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].data, std::vector<std::uint8_t>(code.begin(), code.end()));
  EXPECT_TRUE(codes[0].complete);

  unsigned char buffer[32];
  std::memset(buffer, 0xEE, sizeof buffer);
  int size = 16;
  ASSERT_TRUE(f.learnIr(true, buffer, &size, 1)) << LastError(f);
  EXPECT_EQ(size, 100);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], i + 1);
  EXPECT_EQ(buffer[16], 0xEE);

  if (f.stopIr != nullptr) {
    EXPECT_TRUE(f.stopIr(1));
    EXPECT_EQ(sim.remote.StopCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, UsbFamily,
                         ::testing::Values(UsbCase{QOR_FAMILY(Pellam_), Kind::kPipe},
                                           UsbCase{QOR_FAMILY(Ketrin_), Kind::kPipe},
                                           UsbCase{QOR_FAMILY(Pirel_), Kind::kHid},
                                           UsbCase{QOR_FAMILY_WITH_STOP(Drumal_, nullptr), Kind::kHid}),
                         [](const auto& info) { return FamilyName(info.param.family); });

TEST(GenericFamily, UsbTypesReachTheirLinks) {
  char buffer[256];
  {
    SimulatedUsbRemote sim(Kind::kHid);
    for (int type : {3, 5}) {
      ASSERT_TRUE(Tavix_GetBootInformation(-1, buffer, 1, type)) << type;
      EXPECT_STREQ(buffer, "BOV: Boot 2.10\n\r");
    }
    EXPECT_FALSE(Tavix_GetBootInformation(-1, buffer, 1, 6)) << "no pipe device";
  }
  {
    SimulatedUsbRemote sim(Kind::kPipe);
    for (int type : {6, 7}) {
      ASSERT_TRUE(Tavix_GetBootInformation(-1, buffer, 1, type)) << type;
      EXPECT_STREQ(buffer, "BOV: Boot 2.10\n\r");
    }
    EXPECT_FALSE(Tavix_GetBootInformation(-1, buffer, 1, 3)) << "no HID device";
  }
}

TEST(PirelRemote, ConnectionFunctionsAgainstTheRemote) {
  SimulatedUsbRemote sim(Kind::kHid);
  ASSERT_TRUE(Pirel_OpenConnection());
  ASSERT_TRUE(sim.remote.WaitFor([](const auto& s) { return s.hostOpen && s.hostSettings.baud != 0; }, 5000));
  char buffer[64];
  sim.remote.Inject("\nOK\r");
  EXPECT_EQ(Pirel_ReadTerm(buffer, 100, 13), 2);
  EXPECT_STREQ(buffer, "OK");
  std::strcpy(buffer, "untouched");
  sim.remote.Inject("\r");
  EXPECT_EQ(Pirel_ReadTerm(buffer, 100, 13), 0);
  EXPECT_STREQ(buffer, "untouched");
  ASSERT_TRUE(Pirel_Write("GPID\r\n", 6, nullptr));
  ASSERT_TRUE(Pirel_ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "PID: Pellam");
  EXPECT_TRUE(Pirel_CloseConnection());
}

TEST(HidIds, SetPidMakesDiscoveryTryTheNewIdThenTheSecondDefault) {
  SimUsbDir dir;
  qor::sim::CRemote custom;
  qor::sim::CRemote second;
  qor::sim::CHidTransport customDevice(custom, {dir.Path(), 0x1209, 0x1234, "0"});
  qor::sim::CHidTransport secondDevice(second, {dir.Path(), 0x1209, 0x7A11, "1"});
  ASSERT_EQ(customDevice.Start(), "");
  ASSERT_EQ(secondDevice.Start(), "");
  char buffer[256];
  Pellam_SetPID(0x1234);
  ASSERT_TRUE(Pirel_GetBootInformation(-1, buffer, 1));
  EXPECT_EQ(custom.Commands(), (std::vector<std::string>{"DUMMY", "GBOV"}));
  customDevice.Stop();
  ASSERT_TRUE(Pirel_GetBootInformation(-1, buffer, 1));
  EXPECT_EQ(second.Commands(), (std::vector<std::string>{"DUMMY", "GBOV"}));
  Pellam_SetPID(0x7A10);
}

}  // namespace
