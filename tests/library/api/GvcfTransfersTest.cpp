// The configuration transfers of the pipe models with newer firmware (the
// remote describes its configuration space in reply to "GVCF" and is parked
// with "PARK DN"/"PARK UP"), against the simulated remote as a pipe device:
// the download with the start-up report, the upload, the clear ranges, busy
// parking, and where the Ketrin download puts its backup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedUsbRemote.h"
#include "TransferFixtures.h"
#include "qorcom.h"

namespace {

using qor::sim::CRemoteProfile;

constexpr std::uint32_t kCfAddress = 0x200000;

CRemoteProfile NewerFirmware(int deviceType) {
  CRemoteProfile profile;
  profile.gvcf = true;
  profile.boot.deviceType = deviceType;
  if (deviceType == 7) {
    // A sector in front of the configuration for the backup.
    profile.boot.flashBase = 0x1F0000;
    profile.flashSize = 0x410000;
    profile.cfSpaceStart = 0x1F0000;
  }
  return profile;
}

Bytes Validated(Bytes file) {
  file[55] = 0x00;  // the boot loader's mark of a valid segment
  return file;
}

bool MarkedValid(qor::sim::CRemote& remote, std::uint32_t header) {
  return remote.ReadFlash(header + 55, 1)[0] == 0;
}

// The distinct areas the boot loader was asked to clear, {address, length}.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ClearedAreas(qor::sim::CRemote& remote) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> areas;
  for (const auto& frame : remote.BootFrames()) {
    if (frame.command != 14 || frame.head.size() < 8) continue;
    const auto u32 = [&](std::size_t at) {
      return frame.head[at] | frame.head[at + 1] << 8 | frame.head[at + 2] << 16 |
             static_cast<std::uint32_t>(frame.head[at + 3]) << 24;
    };
    const std::pair<std::uint32_t, std::uint32_t> area{u32(0), u32(4)};
    if (areas.empty() || areas.back() != area) areas.push_back(area);
  }
  return areas;
}

TEST(PellamNewerFirmware, DownloadRestartsTheRemoteAndTheUploadReadsItBack) {
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, NewerFirmware(6));
  TransferFolder folder;
  const Bytes configuration = ConfigurationFile(0x7FFF - 56, 101);
  const std::string cf = folder.Write("a.cf", configuration);
  ASSERT_TRUE(Pellam_DownloadCF(cf.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(sim.remote.ReadFlash(kCfAddress, configuration.size()), Validated(configuration));
  EXPECT_EQ(sim.Heard("GVCF"), 1);
  EXPECT_EQ(sim.Heard("PARK DN"), 1);
  EXPECT_EQ(sim.Heard("GCFI") + sim.Heard("BOOT"), 0);
  EXPECT_EQ(sim.remote.Inspect([](const auto& s) { return s.startupReports; }),
            std::vector<std::string>{"Device Started - OK"});
  // The area in use (the 4096 bytes the remote started with) is cleared, from field 0.
  EXPECT_EQ(ClearedAreas(sim.remote),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kCfAddress, 4096}}));

  const std::string out = folder.Path("out.cf");
  ASSERT_TRUE(Tavix_UploadCF(out.c_str(), 1, 6)) << LastErrorText();
  EXPECT_EQ(ReadFile(out), Validated(configuration));
  EXPECT_EQ(sim.Heard("PARK UP"), 1);
}

TEST(PellamNewerFirmware, ABlankAreaIsClearedOverItsCapacityAndBusyParkingIsWaitedFor) {
  CRemoteProfile profile = NewerFirmware(6);
  profile.behaviour.parkBusy = 2;
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, profile);
  sim.remote.WriteFlash(kCfAddress, Bytes(0x10000, 0xFF));
  TransferFolder folder;
  const Bytes configuration = ConfigurationFile(1000, 102);
  const std::string cf = folder.Write("a.cf", configuration);
  ASSERT_TRUE(Pellam_DownloadCF(cf.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(sim.Heard("PARK DN"), 3) << "twice BUSY, then ACK";
  EXPECT_EQ(ClearedAreas(sim.remote),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kCfAddress, 0x10000}}));
  EXPECT_EQ(sim.remote.ReadFlash(kCfAddress, configuration.size()), Validated(configuration));
}

TEST(PellamNewerFirmware, ARemoteThatDoesNotReportAGoodStartFailsWith102ThoughTheFlashWasWritten) {
  CRemoteProfile profile = NewerFirmware(6);
  profile.behaviour.startupNok = true;
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, profile);
  TransferFolder folder;
  const Bytes configuration = ConfigurationFile(1000, 103);
  const std::string cf = folder.Write("a.cf", configuration);
  EXPECT_FALSE(Pellam_DownloadCF(cf.c_str(), 1));
  EXPECT_EQ(LastErrorText(), "Error 0102: No valid data returned from RC device.");
  EXPECT_EQ(sim.remote.ReadFlash(kCfAddress, configuration.size()), Validated(configuration));
}

// Where the Ketrin download puts the file, by its length L: with the backup
// (at field 0, the space's start 0x1F0000) when L fits between the sector
// after the backup (0x200000) and the area's end (0x210000); else alone from
// 0x1F0000 when it fits there; else nowhere.
struct Placement {
  const char* name;
  std::size_t payload;
  bool fits;
  bool withBackup;
  std::uint32_t fileAt;
};

void PrintTo(const Placement& p, std::ostream* out) {
  *out << p.name;
}

class KetrinNewerFirmware : public ::testing::TestWithParam<Placement> {};

TEST_P(KetrinNewerFirmware, PlacesTheFileAndItsBackupByTheirLength) {
  const Placement& p = GetParam();
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, NewerFirmware(7));
  TransferFolder folder;
  // Compressible, as configurations are.
  const Bytes configuration = ConfigurationFile(p.payload, 104, 16);
  const std::string cf = folder.Write("a.cf", configuration);
  const Bytes before = sim.remote.ReadFlash(0x1F0000, 0x20000);
  if (!p.fits) {
    EXPECT_FALSE(Ketrin_DownloadCF(cf.c_str(), 1));
    EXPECT_EQ(LastErrorText(), "Error 0050: The given file is too big!");
    EXPECT_EQ(sim.remote.ReadFlash(0x1F0000, 0x20000), before) << "nothing cleared";
    return;
  }
  ASSERT_TRUE(Ketrin_DownloadCF(cf.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(sim.remote.ReadFlash(p.fileAt, configuration.size()), Validated(configuration));
  EXPECT_EQ(ClearedAreas(sim.remote),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x1F0000, 0x20000}}));
  const std::string backupId(reinterpret_cast<const char*>(sim.remote.ReadFlash(0x1F0008, 6).data()), 6);
  if (p.withBackup) {
    EXPECT_EQ(backupId, "BKUPCF");
    EXPECT_TRUE(MarkedValid(sim.remote, 0x1F0000));
  } else {
    EXPECT_EQ(backupId, std::string(reinterpret_cast<const char*>(configuration.data() + 8), 6));
  }
  EXPECT_EQ(sim.remote.Inspect([](const auto& s) { return s.startupReports; }),
            std::vector<std::string>{"Device Started - OK"});

  // What GVCF reports now is where the configuration went: the upload finds it.
  const std::string out = folder.Path("out.cf");
  ASSERT_TRUE(Ketrin_UploadCF(out.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(ReadFile(out), Validated(configuration));
}

INSTANTIATE_TEST_SUITE_P(Lengths, KetrinNewerFirmware,
                         ::testing::Values(Placement{"WithItsBackup", 0x8000, true, true, 0x200000},
                                           Placement{"AloneFromTheStart", 0x14000, true, false, 0x1F0000},
                                           Placement{"Nowhere", 0x20000, false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
