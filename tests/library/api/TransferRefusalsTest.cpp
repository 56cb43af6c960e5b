// Transfers whose input cannot succeed, through the exports: the file is
// refused before the remote is asked to hand over or erase anything, and a
// firmware image that does not lie in the boot loader's program area before
// anything is cleared. Each case shows that the remote kept what it had.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SimulatedRemote.h"
#include "TransferFixtures.h"
#include "qorcom.h"

namespace {

using qor::sim::CRemoteProfile;
using qor::sim::CRemoteState;
using qor::sim::RemoteProgram;

// Boot-loader frames that change the flash: clear (1, 14) and program (2).
std::uint64_t WritingFrames(const qor::sim::CRemote& remote) {
  return remote.Inspect(
      [](const CRemoteState& s) { return s.frameCounts[1] + s.frameCounts[14] + s.frameCounts[2]; });
}

Bytes WholeFlash(const qor::sim::CRemote& remote) {
  return remote.Inspect([](const CRemoteState& s) { return s.flash.Read(s.flash.Base(), s.flash.Size()); });
}

// A serial remote of type 0 from 0xC00000 (or a HID one of type 3 from
// 0x100000), with firmware in its program area.
CRemoteProfile ProfileFor(RemoteLinkKind link) {
  CRemoteProfile profile;
  if (link == RemoteLinkKind::kSerial) {
    profile.boot.flashBase = 0xC00000;
    profile.flashSize = 0x400000;
    profile.cfAddress = 0xF00000;
  } else {
    profile.boot.flashBase = 0x100000;
    profile.flashSize = 0xC00000;
    profile.cfAddress = 0xC00000;
  }
  profile.boot.timeoutMs = 1000;
  return profile;
}

// Programming sends only the data inside the program area: a download that
// went on would erase the flash and then fail (or write part of the file).
TEST(TransferRefusals, FirmwareOutsideTheProgramAreaClearsNothing) {
  TransferFolder folder;
  const Bytes bytes = RandomBytes(4096, 41);
  struct Case {
    std::string name;
    RemoteLinkKind link;
    bool inBootLoader;
    std::uint32_t programLength;  // 0: up to the flash's end
    std::function<bool(const char*)> transfer;
    std::string file;
  };
  const Case cases[] = {
      {"a download below the flash", RemoteLinkKind::kSerial, false, 0,
       [](const char* path) { return Tavix_DownloadMOT(path, 1, 0); }, SRecords(0x1000, bytes)},
      {"a download past the flash's end", RemoteLinkKind::kSerial, false, 0,
       [](const char* path) { return Ostra_DownloadMOT(path, 1); }, SRecords(0xFFF800, bytes)},
      {"a repair partly below the flash", RemoteLinkKind::kSerial, true, 0,
       [](const char* path) { return Tavix_RepairMOT(path, 1, 0); }, SRecords(0xBFF800, bytes)},
      {"a download to a HID remote past its flash's end", RemoteLinkKind::kHid, false, 0,
       [](const char* path) { return Tavix_DownloadMOT(path, 1, 3); }, SRecords(0xCFF800, bytes)},
      {"a file at the program start larger than the program area", RemoteLinkKind::kSerial, true, 0x800,
       [](const char* path) { return Tavix_RepairMOTCF(path, 1, 0); },
       std::string(bytes.begin(), bytes.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile = ProfileFor(c.link);
    profile.boot.startInBoot = c.inBootLoader;
    if (c.inBootLoader) profile.boot.timeoutMs = 0;
    if (c.programLength != 0) profile.boot.programLength = c.programLength;
    SimulatedRemote simulated(c.link, profile);
    qor::sim::CRemote& remote = simulated.Remote();
    remote.WriteFlash(profile.boot.flashBase + 0x20000, RandomBytes(3000, 42));
    const Bytes before = WholeFlash(remote);
    const std::string path = folder.Write("fw", c.file);
    EXPECT_FALSE(c.transfer(path.c_str()));
    EXPECT_EQ(LastErrorText(), "Error 0079: Segger-module: Load MOT failed!");
    EXPECT_EQ(WritingFrames(remote), 0u) << "nothing cleared or programmed";
    EXPECT_TRUE(WholeFlash(remote) == before);
    EXPECT_TRUE(remote.ProgramValid());
  }
}

// An empty file would be erased for and nothing written; a pipe without a
// writer would hold the open for ever; a folder or a device holds no file.
// All are refused before the remote is asked anything but its wake-up.
TEST(TransferRefusals, FilesThatCannotBeWrittenAreRefusedBeforeTheRemoteIsAsked) {
  TransferFolder folder;
  const std::string empty = folder.Write("empty", Bytes{});
  const std::string fifo = folder.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = folder.Path("dir");
  std::filesystem::create_directory(dir);
  const struct {
    std::string path;
    std::string error;
  } inputs[] = {
      {empty, "Error 0022: Could not read the given file!"},
      {fifo, "Error 0020: Could not open the given file!"},
      {dir, "Error 0020: Could not open the given file!"},
      {"/dev/null", "Error 0020: Could not open the given file!"},
  };
  struct Transfer {
    const char* name;
    RemoteLinkKind link;
    std::function<bool(const char*)> call;
  };
  const Transfer transfers[] = {
      {"DownloadCF", RemoteLinkKind::kSerial, [](const char* p) { return Tavix_DownloadCF(p, 1, 0); }},
      {"DownloadCF_NoAPPErase", RemoteLinkKind::kSerial,
       [](const char* p) { return Tavix_DownloadCF_NoAPPErase(p, 1, 0); }},
      {"DownloadMOT", RemoteLinkKind::kSerial, [](const char* p) { return Tavix_DownloadMOT(p, 1, 0); }},
      {"RepairCF", RemoteLinkKind::kSerial, [](const char* p) { return Tavix_RepairCF(p, 1, 0); }},
      {"RepairMOT", RemoteLinkKind::kSerial, [](const char* p) { return Tavix_RepairMOT(p, 1, 0); }},
      {"RepairMOTCF", RemoteLinkKind::kSerial, [](const char* p) { return Tavix_RepairMOTCF(p, 1, 0); }},
      {"DownloadMisc", RemoteLinkKind::kHid,
       [](const char* p) { return Tavix_DownloadMisc(p, 1, 3, 0xC00000); }},
      {"Pellam DownloadCF", RemoteLinkKind::kPipe6, [](const char* p) { return Tavix_DownloadCF(p, 1, 6); }},
      {"Ketrin DownloadCF", RemoteLinkKind::kPipe7, [](const char* p) { return Tavix_DownloadCF(p, 1, 7); }},
      {"Ketrin RepairCF", RemoteLinkKind::kPipe7, [](const char* p) { return Tavix_RepairCF(p, 1, 7); }},
  };
  for (const Transfer& t : transfers) {
    SCOPED_TRACE(t.name);
    CRemoteProfile profile;
    if (t.link == RemoteLinkKind::kSerial || t.link == RemoteLinkKind::kHid) {
      profile = ProfileFor(t.link);
    } else {
      profile.gvcf = true;  // newer firmware: the download parks it instead of "BOOT"
    }
    SimulatedRemote simulated(t.link, profile);
    qor::sim::CRemote& remote = simulated.Remote();
    const Bytes before = WholeFlash(remote);
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.path);
      EXPECT_FALSE(t.call(input.path.c_str()));
      EXPECT_EQ(LastErrorText(), input.error);
    }
    for (const std::string& command : remote.Commands()) EXPECT_EQ(command, "DUMMY") << "only woken up";
    EXPECT_EQ(WritingFrames(remote), 0u);
    EXPECT_TRUE(WholeFlash(remote) == before);
    EXPECT_EQ(remote.Program(), RemoteProgram::kApplication);
  }

  // An upload into a pipe that no one reads is refused before "GCFI".
  SimulatedRemote simulated(RemoteLinkKind::kSerial, ProfileFor(RemoteLinkKind::kSerial));
  EXPECT_FALSE(Tavix_UploadCF(fifo.c_str(), 1, 0));
  EXPECT_EQ(LastErrorText(), "Error 0020: Could not open the given file!");
  for (const std::string& command : simulated.Remote().Commands()) EXPECT_EQ(command, "DUMMY");
}

// A range that runs past 0xFFFFFFFF cannot be read: the boot loader is not
// asked for it (the remote was handed over; it restarts after its quiet
// time, as after any upload).
TEST(TransferRefusals, AReadPastTheEndOfTheAddressSpaceAsksTheBootLoaderNothing) {
  SimulatedRemote simulated(RemoteLinkKind::kHid, ProfileFor(RemoteLinkKind::kHid));
  TransferFolder folder;
  const std::string out = folder.Path("out");
  EXPECT_FALSE(Tavix_UploadMisc(out.c_str(), 1, 3, 0xFFFFFFF0, 64));
  EXPECT_EQ(LastErrorText(), "Error 0074: Segger-module: Read Memory!");
  EXPECT_EQ(simulated.Remote().Inspect([](const CRemoteState& s) {
    return s.frameCounts[5] + s.frameCounts[8] + s.frameCounts[11] + s.frameCounts[12] + s.frameCounts[13];
  }),
            0u)
      << "no read and no checksum asked for";
}

}  // namespace
