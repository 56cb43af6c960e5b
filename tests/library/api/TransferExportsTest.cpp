// The transfer exports of the serial and HID families end to end against the
// simulated remote on the family's own link: firmware and configuration
// round trips, repairs, the models' clears, the misc transfers and the
// generic-only operations.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "SimulatedRemote.h"
#include "TransferFixtures.h"
#include "platform/Clock.h"
#include "qorcom.h"

namespace {

using qor::sim::CRemoteProfile;
using qor::sim::RemoteProgram;
using TransferFn = bool (*)(const char*, int);

struct TransferFamily {
  const char* name;
  RemoteLinkKind link;
  int type;                 // the device type the family works with
  std::uint32_t cfAddress;  // where its configuration lives
  bool clearsAll;           // its transfers clear the whole target
  TransferFn downloadCF, uploadCF, downloadMOT, repairMOT, repairCF;
};

void PrintTo(const TransferFamily& f, std::ostream* out) {
  *out << f.name;
}

#define QOR_TRANSFERS(prefix) prefix##DownloadCF, prefix##UploadCF, prefix##DownloadMOT, prefix##RepairMOT

// The serial models keep their flash from 0xC00000, the HID model from 0x100000 (so that a
// configuration at 0xC00000 for type 3 and at 0x800000 for type 5 both fit).
CRemoteProfile ProfileFor(const TransferFamily& f) {
  CRemoteProfile profile;
  profile.cfAddress = f.cfAddress;
  if (f.link == RemoteLinkKind::kSerial) {
    profile.boot.flashBase = 0xC00000;
    profile.flashSize = 0x400000;
  } else {
    profile.boot.flashBase = 0x100000;
    profile.flashSize = 0xC00000;
  }
  // Restarts soon after the host's last frame.
  profile.boot.timeoutMs = 1000;
  return profile;
}

std::uint64_t FramesHeard(qor::sim::CRemote& remote, int command) {
  return remote.Inspect([&](const qor::sim::CRemoteState& s) { return s.frameCounts[command]; });
}

class FamilyTransfers : public ::testing::TestWithParam<TransferFamily> {
 protected:
  void SetUp() override {
    // Pirel's configuration transfers take the subtype that the last generic
    // configuration call left (a null path stores it and does nothing else).
    Tavix_UploadCFext(nullptr, 1, 3);
    simulated = std::make_unique<SimulatedRemote>(GetParam().link, ProfileFor(GetParam()));
  }
  qor::sim::CRemote& Remote() { return simulated->Remote(); }
  Bytes Flash(std::uint32_t address, std::size_t length) { return Remote().ReadFlash(address, length); }

  std::unique_ptr<SimulatedRemote> simulated;
  TransferFolder folder;
};

TEST_P(FamilyTransfers, FirmwareAndConfigurationRoundTrips) {
  const TransferFamily& f = GetParam();
  const std::string errorBefore = LastErrorText();
  // The firmware above the configuration area.
  const std::uint32_t firmwareAt = f.cfAddress + 0x20000;
  const Bytes firmware = RandomBytes(3000, 11);
  const std::string mot = folder.Write("fw.mot", SRecords(firmwareAt, firmware));
  ASSERT_TRUE(f.downloadMOT(mot.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(Flash(firmwareAt, firmware.size()), firmware);
  EXPECT_EQ(Flash(firmwareAt - 16, 16), Bytes(16, 0xFF));
  EXPECT_EQ(Flash(firmwareAt + firmware.size(), 16), Bytes(16, 0xFF));
  // (A frame may be heard twice: the host repeats one whose answer came late.)
  EXPECT_EQ(FramesHeard(Remote(), 1) > 0, f.clearsAll) << "clear all";
  EXPECT_EQ(FramesHeard(Remote(), 14) > 0, !f.clearsAll) << "clear the file area";
  EXPECT_TRUE(Remote().ProgramValid());
  EXPECT_EQ(StartupReport(f.type).find("Device Started - OK"), 0u);

  // "DLCF" leaves the erasing to the remote: start from a blank area.
  Remote().WriteFlash(f.cfAddress, Bytes(0x10000, 0xFF));
  const Bytes configuration = ConfigurationFile(2944, 12);
  const std::string cf = folder.Write("a.cf", configuration);
  ASSERT_TRUE(f.downloadCF(cf.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(Flash(f.cfAddress, configuration.size()), configuration);
  EXPECT_EQ(Flash(firmwareAt, firmware.size()), firmware) << "the firmware stays";
  EXPECT_EQ(StartupReport(f.type).find("Device Started - OK"), 0u);

  const std::string out = folder.Path("out.cf");
  ASSERT_TRUE(f.uploadCF(out.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(ReadFile(out), configuration) << "the last used byte's offset + 1 bytes";
  EXPECT_EQ(StartupReport(f.type).find("Device Started - OK"), 0u);
  EXPECT_EQ(LastErrorText(), errorBefore) << "nothing failed on the way";
}

TEST_P(FamilyTransfers, ARepairAfterAnInterruptedDownloadBringsTheRemoteBack) {
  const TransferFamily& f = GetParam();
  const std::uint32_t firmwareAt = f.cfAddress + 0x20000;
  const Bytes firmware = RandomBytes(3000, 21);
  const std::string mot = folder.Write("fw.mot", SRecords(firmwareAt, firmware));
  Remote().SetBehaviour([&] {
    qor::sim::CBehaviour b = Remote().Behaviour();
    b.boot.failProgramAt = firmwareAt + 1000;
    return b;
  }());
  EXPECT_FALSE(f.downloadMOT(mot.c_str(), 1));
  EXPECT_EQ(LastErrorText(), "Error 0072: Segger-module: Programm failed!");
  EXPECT_FALSE(Remote().ProgramValid());
  EXPECT_EQ(Remote().Program(), RemoteProgram::kBootLoader) << "left in its boot loader";

  Remote().SetBehaviour(qor::sim::CBehaviour{});
  ASSERT_TRUE(f.repairMOT(mot.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(Flash(firmwareAt, firmware.size()), firmware);
  EXPECT_EQ(StartupReport(f.type).find("Device Started - OK"), 0u);
}

// A remote whose boot loader already runs, as after the reset button.
class ConfigurationRepair : public FamilyTransfers {};

TEST_P(ConfigurationRepair, ClearsAsTheModelDoes) {
  const TransferFamily& f = GetParam();
  CRemoteProfile profile = ProfileFor(f);
  profile.boot.startInBoot = true;
  profile.boot.timeoutMs = 0;
  simulated.reset();  // its port goes with it
  simulated = std::make_unique<SimulatedRemote>(f.link, profile);
  const Bytes configuration = ConfigurationFile(1000, 31);
  const std::string cf = folder.Write("a.cf", configuration);
  ASSERT_TRUE(f.repairCF(cf.c_str(), 1)) << LastErrorText();
  EXPECT_EQ(Flash(f.cfAddress, configuration.size()), configuration);
  EXPECT_EQ(Flash(f.cfAddress + configuration.size(), 16), Bytes(16, 0xFF))
      << "the old configuration is gone";
  std::vector<Bytes> clears;
  for (const auto& frame : Remote().BootFrames()) {
    // A repeated frame (its answer came late) is the same clear.
    if ((frame.command == 1 || frame.command == 14) && (clears.empty() || clears.back() != frame.head)) {
      clears.push_back(frame.head);
    }
  }
  const auto le = [](std::uint32_t v) {
    return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  const auto area = [&](std::uint32_t address, std::uint32_t length) {
    Bytes head = le(address);
    const Bytes l = le(length);
    head.insert(head.end(), l.begin(), l.end());
    return head;
  };
  if (f.clearsAll) {
    EXPECT_EQ(clears, std::vector<Bytes>{Bytes{}}) << "one clear of everything";
  } else if (f.type == 4) {
    EXPECT_EQ(clears, std::vector<Bytes>{area(f.cfAddress, 0x10FFFF)}) << "a fixed range from the base";
  } else {
    // The file area: from the file's first byte up to its last.
    EXPECT_EQ(clears,
              std::vector<Bytes>{area(f.cfAddress, static_cast<std::uint32_t>(configuration.size() - 1))});
  }
}

// The remote's flash starts with a configuration of 4096 bytes in an area of
// 0x2000: eleven lines give its last used byte (4095), nine lines only the
// area's capacity.
TEST(UploadSize, IsTheLastUsedOffsetPlusOneElseTheCapacity) {
  TransferFolder folder;
  for (const auto& [lines, size] : {std::pair{11, 4096u}, std::pair{9, 0x2000u}}) {
    CRemoteProfile profile;
    profile.boot.flashBase = 0xC00000;
    profile.flashSize = 0x400000;
    profile.cfAddress = 0xF00000;
    profile.cfCapacity = 0x2000;
    profile.cfiLines = lines;
    SimulatedSerialRemote sim(profile);
    const std::string out = folder.Path("out" + std::to_string(lines));
    ASSERT_TRUE(Tavix_UploadCF(out.c_str(), 1, 0)) << LastErrorText();
    EXPECT_EQ(ReadFile(out), sim.remote.ReadFlash(0xF00000, size)) << lines << " lines";
  }
}

// A file that can take only part of the area (the process may write no more
// than 1000 bytes into a file): the upload fails with 75 and leaves the file
// empty, not holding a first part that would pass for the whole.
TEST(UploadSize, AnUploadThatCannotBeWrittenWholeLeavesAnEmptyFile) {
  CRemoteProfile profile;
  profile.boot.flashBase = 0xC00000;
  profile.flashSize = 0x400000;
  profile.cfAddress = 0xF00000;
  SimulatedSerialRemote sim(profile);
  TransferFolder folder;
  const std::string out = folder.Path("out.cf");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{1000, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool uploaded = Tavix_UploadCF(out.c_str(), 1, 0);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(uploaded);
  EXPECT_EQ(LastErrorText(), "Error 0075: Segger-module: Save File!");
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(ReadFile(out), Bytes{});
}

const TransferFamily kOstra{"Ostra",       RemoteLinkKind::kSerial, 0, 0xF00000, true, QOR_TRANSFERS(Ostra_),
                            Ostra_RepairCF};
const TransferFamily kSalvi{"Salvi",       RemoteLinkKind::kSerial, 1, 0xF00000, true, QOR_TRANSFERS(Salvi_),
                            Salvi_RepairCF};
const TransferFamily kVesko{"Vesko",       RemoteLinkKind::kSerial, 2, 0xF00000, true, QOR_TRANSFERS(Vesko_),
                            Vesko_RepairCF};
const TransferFamily kOstrel{
    "Ostrel", RemoteLinkKind::kSerial, 4, 0xE00000, false, QOR_TRANSFERS(Ostrel_), Ostrel_RepairCF};
const TransferFamily kPirel{"Pirel",       RemoteLinkKind::kHid, 3, 0xC00000, false, QOR_TRANSFERS(Pirel_),
                            Pirel_RepairCF};
// Drumal has no configuration repair of its own.
const TransferFamily kDrumal{"Drumal", RemoteLinkKind::kHid,   3,      0xC00000,
                             false,    QOR_TRANSFERS(Drumal_), nullptr};

std::string NameOf(const ::testing::TestParamInfo<TransferFamily>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyTransfers,
                         ::testing::Values(kOstra, kSalvi, kVesko, kOstrel, kPirel, kDrumal), NameOf);
INSTANTIATE_TEST_SUITE_P(Families, ConfigurationRepair,
                         ::testing::Values(kOstra, kSalvi, kVesko, kOstrel, kPirel), NameOf);

}  // namespace
