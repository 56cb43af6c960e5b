// The transfer exports of the two models on the USB driver's pipes (Pellam,
// Ketrin) against the simulated remote as a pipe device: firmware and
// configuration round trips with the reboot through the boot loader, the
// updater's repair path, the configuration repair's end of area, and the
// compressed backup of the Ketrin configuration.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "SimulatedUsbRemote.h"
#include "TransferFixtures.h"
#include "qorcom.h"

namespace {

using qor::sim::CRemoteProfile;
using qor::sim::RemoteProgram;

constexpr std::uint32_t kCfAddress = 0x200000;
constexpr std::uint32_t kFirmwareAt = 0x220000;

// The boot loader stays until it is told to reboot.
CRemoteProfile PellamProfile() {
  CRemoteProfile profile;
  profile.boot.timeoutMs = 0;
  return profile;
}

// A sector in front of the configuration for the backup; region 0 starts there.
CRemoteProfile KetrinProfile() {
  CRemoteProfile profile;
  profile.boot.deviceType = 7;
  profile.boot.flashBase = 0x1F0000;
  profile.flashSize = 0x410000;
  profile.boot.timeoutMs = 0;
  return profile;
}

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

unsigned U16(const std::uint8_t* at) {
  return at[0] | at[1] << 8;
}

// The file a backup segment at `address` holds, unpacked.
Bytes Unpack(qor::sim::CRemote& remote, std::uint32_t address) {
  const Bytes prefix = remote.ReadFlash(address, 64);
  const std::uint32_t total =
      prefix[45] | prefix[46] << 8 | prefix[47] << 16 | static_cast<std::uint32_t>(prefix[48]) << 24;
  const Bytes image = remote.ReadFlash(address, total);
  Bytes file;
  std::size_t at = 64;
  for (unsigned block = 0; block < U16(image.data() + 62) && at + 2 <= image.size(); ++block) {
    const unsigned length = U16(image.data() + at);
    Bytes piece(0x8000);
    uLongf size = piece.size();
    if (uncompress(piece.data(), &size, image.data() + at + 2, length) != Z_OK) return {};
    file.insert(file.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(size));
    at += 2 + length;
  }
  return file;
}

// What a configuration file looks like in the flash once its segment was
// made valid: the boot loader marks byte 55 of the header.
Bytes Validated(Bytes file) {
  file[55] = 0x00;
  return file;
}

bool MarkedValid(qor::sim::CRemote& remote, std::uint32_t header) {
  return remote.ReadFlash(header + 55, 1)[0] == 0;
}

TEST(PellamTransfers, FirmwareAndConfigurationRoundTrips) {
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, PellamProfile());
  TransferFolder folder;
  const Bytes firmware = RandomBytes(3000, 61);
  const std::string mot = folder.Write("fw.mot", SRecords(kFirmwareAt, firmware));
  ASSERT_TRUE(Tavix_DownloadMOT(mot.c_str(), 1, 6)) << LastErrorText();
  EXPECT_EQ(sim.remote.ReadFlash(kFirmwareAt, firmware.size()), firmware);
  EXPECT_TRUE(sim.remote.ProgramValid());
  ASSERT_TRUE(Tavix_RebootUsingBoot(1, 6)) << LastErrorText();
  EXPECT_EQ(StartupReport(6).find("Device Started - OK"), 0u);

  // This firmware knows no GVCF: the older sequence.
  const Bytes configuration = ConfigurationFile(4000, 62);
  const std::string cf = folder.Write("a.cf", configuration);
  ASSERT_TRUE(Pellam_DownloadCF(cf.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(sim.Heard("GVCF"), 5);
  EXPECT_EQ(sim.Heard("BOOT"), 2);
  EXPECT_EQ(sim.remote.ReadFlash(kCfAddress, configuration.size()), Validated(configuration));
  EXPECT_EQ(Text(sim.remote.ReadFlash(kCfAddress + 0x10000, 7)), "SEGHEAD") << "DB closes the area still";
  EXPECT_EQ(sim.remote.ReadFlash(kFirmwareAt, firmware.size()), firmware) << "the firmware stays";
  ASSERT_TRUE(Tavix_RebootUsingBoot(1, 6));
  EXPECT_EQ(StartupReport(6).find("Device Started - OK"), 0u);

  const std::string out = folder.Path("out.cf");
  ASSERT_TRUE(Tavix_UploadCF(out.c_str(), 1, 6)) << LastErrorText();
  EXPECT_EQ(ReadFile(out), Validated(configuration)) << "what the flash holds";
  ASSERT_TRUE(Tavix_RebootUsingBoot(1, 6));
  EXPECT_EQ(StartupReport(6).find("Device Started - OK"), 0u);
}

// The updater's repair: reboot (into the boot loader again, the program being
// broken), the configuration, then the firmware.
TEST(PellamTransfers, TheUpdatersRepairAfterAnInterruptedDownload) {
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, PellamProfile());
  TransferFolder folder;
  const Bytes firmware = RandomBytes(3000, 71);
  const std::string mot = folder.Write("fw.mot", SRecords(kFirmwareAt, firmware));
  sim.SetBehaviour([](qor::sim::CBehaviour& b) { b.boot.failProgramAt = kFirmwareAt + 2000; });
  EXPECT_FALSE(Tavix_DownloadMOT(mot.c_str(), 1, 6));
  EXPECT_EQ(LastErrorText(), "Error 0072: Segger-module: Programm failed!");
  sim.SetBehaviour([](qor::sim::CBehaviour& b) { b.boot.failProgramAt.reset(); });

  ASSERT_TRUE(Tavix_RebootUsingBoot(1, 6)) << LastErrorText();
  EXPECT_TRUE(
      sim.remote.WaitFor([](const auto& s) { return s.program == RemoteProgram::kBootLoader; }, 5000));
  const Bytes configuration = ConfigurationFile(2000, 72);
  const std::string cf = folder.Write("a.cf", configuration);
  ASSERT_TRUE(Tavix_RepairCF(cf.c_str(), 1, 6)) << LastErrorText();
  ASSERT_TRUE(Tavix_RepairMOT(mot.c_str(), 1, 6)) << LastErrorText();
  EXPECT_EQ(sim.remote.ReadFlash(kCfAddress, configuration.size()), Validated(configuration));
  EXPECT_EQ(sim.remote.ReadFlash(kFirmwareAt, firmware.size()), firmware);
  ASSERT_TRUE(Tavix_RebootUsingBoot(1, 6));
  EXPECT_EQ(StartupReport(6).find("Device Started - OK"), 0u);
}

// Without the segment DB the area ends at the next segment after the
// configuration's own header; without any, nothing is cleared.
TEST(PellamTransfers, TheConfigurationRepairEndsAtTheNextSegmentOrNowhere) {
  CRemoteProfile profile = PellamProfile();
  profile.boot.startInBoot = true;
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, profile);
  sim.remote.WriteFlash(kCfAddress + 0x10000, Bytes(56, 0xFF));  // no DB
  TransferFolder folder;
  const std::string cf = folder.Write("a.cf", ConfigurationFile(1000, 81));
  const auto clears = [&] {
    return sim.remote.Inspect(
        [](const qor::sim::CRemoteState& s) { return s.frameCounts[1] + s.frameCounts[14]; });
  };
  EXPECT_FALSE(Pellam_RepairCF(cf.c_str(), 1));
  EXPECT_EQ(LastErrorText(), "Error 0050: The given file is too big!");
  EXPECT_EQ(clears(), 0u) << "no end, no clear";

  const Bytes header = qor::sim::BuildSegmentHeader("FW", "01.00", 100, "2026- 3- 5", " 9: 7: 3");
  sim.remote.WriteFlash(0x230000, header);
  ASSERT_TRUE(Pellam_RepairCF(cf.c_str(), 1)) << LastErrorText();
  const auto frames = sim.remote.BootFrames();
  std::vector<Bytes> areas;
  for (const auto& f : frames) {
    if (f.command == 14 && (areas.empty() || areas.back() != f.head)) areas.push_back(f.head);
  }
  // From region 0's start (the flash's base) up to that header.
  EXPECT_EQ(areas, (std::vector<Bytes>{{0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x03, 0x00}}));
}

// The Ketrin configurations are compressible, as real ones are: zlib keeps
// incompressible data as it is, and the boot loader would then find the
// file's own "CF" header inside the backup before the configuration's.
TEST(KetrinTransfers, TheConfigurationGoesWithItsBackupAndComesBackAfterARestart) {
  TransferFolder folder;
  const Bytes configuration = ConfigurationFile(6000, 91, 16);
  const std::string cf = folder.Write("a.cf", configuration);
  const std::string flash = folder.Path("flash.bin");
  {
    CRemoteProfile profile = KetrinProfile();
    SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, profile);
    ASSERT_TRUE(Ketrin_DownloadCF(cf.c_str(), 1)) << LastErrorText();
    EXPECT_EQ(sim.Heard("GVCF"), 5);
    EXPECT_EQ(sim.Heard("BOOT"), 1) << "the older sequence hands over with BOOT";
    EXPECT_EQ(Text(sim.remote.ReadFlash(0x1F0008, 6)), "BKUPCF") << "the backup at region 0's start";
    EXPECT_EQ(Unpack(sim.remote, 0x1F0000), configuration);
    EXPECT_TRUE(MarkedValid(sim.remote, 0x1F0000));
    ASSERT_EQ(sim.remote.SaveFlash(flash), "");
  }
  // Power the remote up again with that flash: its application answers.
  CRemoteProfile profile = KetrinProfile();
  profile.boot.flashFile = flash;
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, profile);
  const std::string out = folder.Path("out.cf");
  ASSERT_TRUE(Ketrin_UploadCF(out.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(ReadFile(out), Validated(configuration));
}

// A backup longer than the room in front of the configuration moves the
// configuration to the next sector after it.
TEST(KetrinTransfers, TheRepairMovesTheConfigurationPastALongBackup) {
  CRemoteProfile profile = KetrinProfile();
  profile.boot.sectorSize = 0x1000;
  profile.boot.programStart = 0x1FF000;
  profile.boot.startInBoot = true;
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, profile);
  TransferFolder folder;
  const Bytes configuration = ConfigurationFile(12000, 92, 16);  // its backup is longer than 0x1000
  const std::string cf = folder.Write("a.cf", configuration);
  ASSERT_TRUE(Ketrin_RepairCF(cf.c_str(), 0)) << "the port is not checked; " << LastErrorText();
  EXPECT_EQ(Unpack(sim.remote, 0x1FF000), configuration);
  EXPECT_EQ(sim.remote.ReadFlash(0x201000, configuration.size()), Validated(configuration));
  EXPECT_EQ(sim.remote.Program(), RemoteProgram::kBootLoader) << "no reboot";
}

}  // namespace
