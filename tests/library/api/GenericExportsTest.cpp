// The generic family's own operations (no model-family counterpart) and the
// values that the exports keep between calls: the start-up wait, the reboot,
// the boot-loader catch of Tavix_InitCom, the misc transfers with the Pirel
// subtype they leave behind, and the path rules of the transfer exports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <string>

#include "SimulatedRemote.h"
#include "TransferFixtures.h"
#include "platform/Clock.h"
#include "qorcom.h"

namespace {

using qor::sim::CRemoteProfile;
using qor::sim::RemoteProgram;

// Points serial port 1 at a path that never opens.
class NoPort : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QORCOM_COM1", "/nonexistent/qorcom-com1", 1); }
  void TearDown() override { unsetenv("QORCOM_COM1"); }
};

TEST_F(NoPort, WaitForMessageRetriesUntilTheTimeOutThenFailsWith102) {
  char buffer[64] = "untouched";
  const std::uint32_t start = qor::platform::TickCount();
  EXPECT_FALSE(Tavix_WaitForMessage(buffer, 1, 0, 2000));
  const std::uint32_t elapsed = qor::platform::TickCount() - start;
  EXPECT_GE(elapsed, 2000u);
  EXPECT_LT(elapsed, 2000u + 5000u) << "about the time-out";
  EXPECT_EQ(LastErrorText(), "Error 0102: No valid data returned from RC device.");
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(NoPort, WaitForMessageWithATimeOutOfZeroTriesNothing) {
  Ostra_GetBatteryLevel(1);  // records 10
  char buffer[64];
  const std::uint32_t start = qor::platform::TickCount();
  EXPECT_FALSE(Tavix_WaitForMessage(buffer, 1, 0, 0));
  EXPECT_LT(qor::platform::TickCount() - start, 500u);
  EXPECT_EQ(LastErrorText(), "Error 0102: No valid data returned from RC device.");
}

TEST_F(NoPort, RebootUsingBootIsNothingToDoForTheModelsThatRestartByThemselves) {
  Ostra_GetBatteryLevel(1);  // records 10
  for (int type : {0, 1, 2, 3, 4, 5, 9, -1}) {
    EXPECT_TRUE(Tavix_RebootUsingBoot(1, type)) << type;
  }
  EXPECT_EQ(LastErrorText(), "Error 0010: Could not open the communication port!") << "no code of its own";
}

TEST_F(NoPort, PathRulesOfTheTransferExports) {
  Ostra_GetBatteryLevel(1);  // records 10
  // The ...ext forms give up on a null path without a code; the others take it as empty.
  EXPECT_FALSE(Ostra_DownloadCFext(nullptr, 1));
  EXPECT_FALSE(Pellam_DownloadMOText(nullptr, 1));
  EXPECT_FALSE(Tavix_UploadCFext(nullptr, 1, 5));
  EXPECT_EQ(LastErrorText(), "Error 0010: Could not open the communication port!");
  EXPECT_FALSE(Ostra_DownloadCF(nullptr, 1));
  EXPECT_EQ(LastErrorText(), "Error 0021: Could not open the given file: Path is empty!");
  EXPECT_FALSE(Tavix_RepairCF("/nonexistent/a.cf", 0, 6));
  EXPECT_EQ(LastErrorText(), "Error 0013: The serial communication port is set to COM 0!");
  EXPECT_FALSE(Drumal_UploadCF("", 1));
  EXPECT_EQ(LastErrorText(), "Error 0021: Could not open the given file: Path is empty!");
  EXPECT_FALSE(Tavix_DownloadMOTCF("/nonexistent/a.bin", 1, 0));
  EXPECT_EQ(LastErrorText(), "Error 0020: Could not open the given file!");
  TransferFolder folder;
  const std::string file = folder.Write("a.bin", "abc");
  EXPECT_FALSE(Tavix_DownloadMOTCF(file.c_str(), 1, 4)) << "no boot-loader link is open";
  EXPECT_EQ(LastErrorText(), "Error 0070: Segger-module: Initialization failed!");
}

// Serial remote with its flash from 0xC00000 (configuration at 0xF00000).
CRemoteProfile SerialProfile() {
  CRemoteProfile profile;
  profile.boot.flashBase = 0xC00000;
  profile.flashSize = 0x400000;
  profile.cfAddress = 0xF00000;
  profile.boot.timeoutMs = 0;
  return profile;
}

TEST(InitCom, TypeFourCatchesTheBootLoaderAsOstraForADownloadAtTheProgramStart) {
  SimulatedSerialRemote sim(SerialProfile());
  ASSERT_TRUE(Tavix_InitCom(1, 4)) << LastErrorText();
  EXPECT_EQ(sim.remote.Program(), RemoteProgram::kBootLoader);
  EXPECT_EQ(sim.Heard("BOOT"), 1);
  // The link stays open for the download that follows.
  TransferFolder folder;
  const Bytes bytes = RandomBytes(2000, 41);
  const std::string file = folder.Write("a.bin", bytes);
  ASSERT_TRUE(Ostrel_DownloadMOTCF(file.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(sim.remote.ReadFlash(0xC00000, bytes.size()), bytes) << "at region 0's start";
  EXPECT_TRUE(sim.remote.ProgramValid());
  // ... and after it: a further flasher session closes it.
  char info[256];
  ASSERT_TRUE(Tavix_GetBootInformationFromBOOT(info, 1, 0)) << LastErrorText();
  EXPECT_STREQ(info, "ProductID: Pellam , BootVersion: 234");
}

TEST(InitCom, ARefusedBootEndsTheCallWithoutACode) {
  CRemoteProfile profile = SerialProfile();
  profile.behaviour.refuse = {"BOOT"};
  SimulatedSerialRemote sim(profile);
  const std::string before = LastErrorText();
  EXPECT_FALSE(Tavix_InitCom(1, 0));
  EXPECT_EQ(LastErrorText(), before);
  EXPECT_EQ(sim.remote.Program(), RemoteProgram::kApplication);
}

// A HID remote with flash from 0x100000 to 0x900000: room for a misc file at
// 0x100000 and a type-5 configuration at 0x800000, none for type 3's at 0xC00000.
TEST(MiscTransfers, KeepTheirAddressAndSubtypeForThePirelCallsThatFollow) {
  CRemoteProfile profile;
  profile.boot.flashBase = 0x100000;
  profile.flashSize = 0x800000;
  profile.cfAddress = 0x700000;
  profile.boot.timeoutMs = 1000;
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kHid, profile);
  TransferFolder folder;
  const Bytes misc = RandomBytes(5000, 51);
  const std::string miscFile = folder.Write("misc.bin", misc);

  // No hand-over: the boot loader must come by itself, here by the reset button.
  auto download =
      std::async(std::launch::async, [&] { return Tavix_DownloadMisc(miscFile.c_str(), 1, 5, 0x100000); });
  ASSERT_TRUE(sim.remote.WaitFor(
      [](const qor::sim::CRemoteState& s) {
        return s.hostOpenCount >= 2 && s.program == RemoteProgram::kApplication;
      },
      20000))
      << "the application was asked and left, the boot loader's link opened";
  EXPECT_GE(sim.Heard("GCFI"), 1);
  sim.remote.PressReset();
  ASSERT_TRUE(download.get()) << LastErrorText();
  EXPECT_EQ(sim.remote.ReadFlash(0x100000, misc.size()), misc);
  EXPECT_EQ(sim.Heard("BOOT") + sim.Heard("DLCF"), 0);
  EXPECT_EQ(StartupReport(5).find("Device Started - OK"), 0u);

  const std::string out = folder.Path("misc.out");
  ASSERT_TRUE(Tavix_UploadMisc(out.c_str(), 1, 5, 0x100000, 3000)) << LastErrorText();
  EXPECT_EQ(ReadFile(out), Bytes(misc.begin(), misc.begin() + 3000));
  EXPECT_EQ(StartupReport(5).find("Device Started - OK"), 0u);

  // The subtype 5 stays: Pirel_DownloadCF works as type 5, at 0x800000.
  const Bytes configuration = ConfigurationFile(1500, 52);
  const std::string cf = folder.Write("a.cf", configuration);
  ASSERT_TRUE(Pirel_DownloadCF(cf.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(sim.remote.ReadFlash(0x800000, configuration.size()), configuration);
  EXPECT_EQ(StartupReport(5).find("Device Started - OK"), 0u);

  // The updater's download takes its address from its type argument (5),
  // its device is of type 3: a HID link all the same.
  const Bytes second = ConfigurationFile(700, 53);
  const std::string cf2 = folder.Write("b.cf", second);
  ASSERT_TRUE(Tavix_DownloadCFbyUpdater(cf2.c_str(), 1, 5)) << LastErrorText();
  EXPECT_EQ(sim.remote.ReadFlash(0x800000, second.size()), second);
  EXPECT_EQ(StartupReport(5).find("Device Started - OK"), 0u);

  // A generic upload for type 3 puts the subtype back: Pirel_UploadCF reads
  // from 0xC00000 then, which this remote does not have.
  EXPECT_FALSE(Tavix_UploadCF(out.c_str(), 1, 3));
  EXPECT_EQ(LastErrorText(), "Error 0074: Segger-module: Read Memory!");
}

}  // namespace
