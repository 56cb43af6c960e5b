// qortool's transfer commands through its binary, against the simulated
// remote: round trips, verify, progress, JSON, Ctrl-C and the repair after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "QortoolTestSupport.h"
#include "SimulatedSerialRemote.h"
#include "SimulatedUsbRemote.h"
#include "simulator/SegmentHeaders.h"

namespace {

using namespace qortool_test;

TEST(QortoolTransfers, AConfigurationGoesInAndComesBackByteForByte) {
  SimulatedSerialRemote sim(SerialProfile());
  Folder folder;
  Bytes configuration = qor::sim::BuildSegmentHeader("CF", "01.00", 2944, "2026- 3- 5", " 9: 7: 3");
  const Bytes payload = RandomBytes(2944, 7);
  configuration.insert(configuration.end(), payload.begin(), payload.end());
  const std::string file = folder.Write("a.cf", Text(configuration));
  // "DLCF" leaves the erasing to the remote: start from a blank area.
  sim.remote.WriteFlash(0xF00000, Bytes(0x10000, 0xFF));

  const CommandResult download = Qortool({"--json", "download-cf", file});
  EXPECT_EQ(download.exitCode, 0) << download.err;
  EXPECT_EQ(WithoutSeconds(download.out),
            "{\"verb\": \"download-cf\", \"ok\": true, \"error_code\": 0, \"error\": \"\", \"bytes\": 3000, "
            "\"seconds\": S}\n");
  EXPECT_TRUE(sim.remote.ReadFlash(0xF00000, configuration.size()) == configuration);
  ASSERT_TRUE(BackInItsApplication(sim.remote));

  // An upload replaces the file only when it is whole.
  const std::string out = folder.Write("out.cf", "old");
  const CommandResult upload = Qortool({"upload-cf", out});
  EXPECT_EQ(upload.exitCode, 0) << upload.err;
  EXPECT_TRUE(ReadText(out) == Text(configuration)) << "byte for byte";
  EXPECT_EQ(upload.out.rfind(out + " read (3000 bytes) (", 0), 0u) << upload.out;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path("")), {}), 2)
      << "no scratch file left";
  ASSERT_TRUE(BackInItsApplication(sim.remote));

  // A failure: the library's text, the code, and what to do.
  sim.SetBehaviour([](qor::sim::CBehaviour& b) { b.refuse = {"DLCF"}; });
  const CommandResult refused = Qortool({"--json", "download-cf", file});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(
      WithoutSeconds(refused.out),
      "{\"verb\": \"download-cf\", \"ok\": false, \"error_code\": 60, \"error\": \"Error 0061: Erase and "
      "Reset of the device failed!\", \"hint\": \"the remote did not acknowledge erasing its configuration; "
      "try again\", \"seconds\": S}\n");
}

// Read frames the boot loader heard: plain (8) and compressed (12).
std::uint64_t ReadFrames(const qor::sim::CRemote& remote) {
  return remote.Inspect([](const CRemoteState& s) { return s.frameCounts[8] + s.frameCounts[12]; });
}

// The JSON of a verify with its checksums (equal ones when `equal`) and time taken out.
std::string WithoutChecksums(const std::string& json, bool equal) {
  std::smatch m;
  const std::regex sums(", \"remote_checksum\": ([0-9]+), \"file_checksum\": ([0-9]+)");
  if (!std::regex_search(json, m, sums)) return "no checksums in " + json;
  if ((m[1] == m[2]) != equal) return "checksums " + m[1].str() + " and " + m[2].str() + " in " + json;
  return WithoutSeconds(std::regex_replace(json, sums, ", CHECKSUMS"));
}

// Downloads `firmware` at `address`, then verifies it: the boot loader's
// checksum decides and nothing is read back; the remote comes back to its
// application (`left` says how). Then a file with two bytes changed: the
// checksum differs and the read-back names the first of them.
void ExpectVerifyByChecksumThenReadBack(const qor::sim::CRemote& remote, const std::string& type,
                                        std::uint32_t address, const std::string& left) {
  Folder folder;
  const Bytes firmware = RandomBytes(6000, 8);
  const std::string file = folder.Write("fw.mot", SRecords(address, firmware));
  const CommandResult download = Qortool({"--quiet", "--type", type, "download-fw", file});
  ASSERT_EQ(download.exitCode, 0) << download.err;
  EXPECT_EQ(Qortool({"--quiet", "--type", type, "reboot"}).exitCode, 0);
  ASSERT_TRUE(BackInItsApplication(remote));

  const std::uint64_t readsBefore = ReadFrames(remote);
  const CommandResult same = Qortool({"--json", "--type", type, "verify", file});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(
      WithoutChecksums(same.out, true),
      "{\"verb\": \"verify\", \"ok\": true, \"error_code\": 0, \"error\": \"\", \"kind\": \"firmware\", "
      "\"method\": \"checksum\", \"same\": true, \"bytes\": 6000, CHECKSUMS, \"remote\": \"" +
          left + "\", \"seconds\": S}\n");
  EXPECT_EQ(ReadFrames(remote), readsBefore) << "a matching checksum reads nothing back";
  EXPECT_TRUE(remote.ReadFlash(address, firmware.size()) == firmware) << "verify writes nothing";
  ASSERT_TRUE(BackInItsApplication(remote));

  Bytes changed = firmware;
  changed[4000] ^= 0x5A;
  changed[5000] ^= 0x01;
  const std::string other = folder.Write("other.mot", SRecords(address, changed));
  const CommandResult differs = Qortool({"--quiet", "--type", type, "verify", other});
  EXPECT_EQ(differs.exitCode, 3) << differs.err;
  char expected[200];
  std::snprintf(expected, sizeof expected,
                ": first difference at 0x%08X (offset 0xFA0): file 0x%02X, remote 0x%02X\n", address + 4000,
                changed[4000], firmware[4000]);
  EXPECT_TRUE(std::regex_match(
      differs.out, std::regex(std::regex_replace(other, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                              " differs from the remote's firmware \\(boot loader's "
                              "checksum 0x[0-9A-F]{4}, the file's 0x[0-9A-F]{4}\\)" +
                              std::regex_replace(expected, std::regex("[()]"), "\\$&"))))
      << differs.out;
  EXPECT_GT(ReadFrames(remote), readsBefore);
  EXPECT_TRUE(BackInItsApplication(remote));
}

// The quiet time after which a boot loader starts the application must stay
// above the protocol's 2 s before a frame is sent again: a remote that
// restarts while the host waits out a lost answer ends the comparison.
constexpr std::uint32_t kVerifyQuietTimeMs = 4000;

TEST(QortoolVerify, ASerialRemoteIsComparedByChecksumAndRestartsByItself) {
  CRemoteProfile profile = SerialProfile();
  profile.boot.timeoutMs = kVerifyQuietTimeMs;
  SimulatedSerialRemote sim(profile);
  ExpectVerifyByChecksumThenReadBack(sim.remote, "0", 0xC20000, "restarts");
}

TEST(QortoolVerify, APipeRemoteIsComparedByChecksumAndRebootedThroughItsBootLoader) {
  CRemoteProfile profile;
  profile.boot.timeoutMs = 0;  // only the reboot command brings it back
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, profile);
  setenv("QORCOM_SIM_DIR", sim.dir.Path().c_str(), 1);
  ExpectVerifyByChecksumThenReadBack(sim.remote, "6", 0x220000, "restarted");
  unsetenv("QORCOM_SIM_DIR");
}

// A HID remote (type 3) whose boot loader answers late: its read-back is
// compressed, the frames come in many input reports.
TEST(QortoolVerify, AHidRemoteWithASlowBootLoaderIsReadBackOnAMismatch) {
  CRemoteProfile profile;
  profile.boot.flashBase = 0x100000;
  profile.flashSize = 0xC00000;
  profile.cfAddress = 0xC00000;
  profile.boot.timeoutMs = kVerifyQuietTimeMs;
  // Each answer of the boot loader comes later than the identify poll's time-out.
  profile.behaviour.boot.answerDelayMs = 300;
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kHid, profile);
  setenv("QORCOM_SIM_DIR", sim.dir.Path().c_str(), 1);
  ExpectVerifyByChecksumThenReadBack(sim.remote, "3", 0x120000, "restarts");
  unsetenv("QORCOM_SIM_DIR");
}

TEST(QortoolVerify, AConfigurationIsComparedOverTheRemotesUsedBytes) {
  SimulatedSerialRemote sim(SerialProfile());
  Folder folder;
  // The remote starts with a configuration of 4096 bytes at 0xF00000.
  const Bytes configuration = sim.remote.ReadFlash(0xF00000, 4096);
  const std::string file = folder.Write("a.cf", Text(configuration));
  const std::uint64_t readsBefore = ReadFrames(sim.remote);
  const CommandResult same = Qortool({"--json", "verify", file});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(
      WithoutChecksums(same.out, true),
      "{\"verb\": \"verify\", \"ok\": true, \"error_code\": 0, \"error\": \"\", \"kind\": \"configuration\", "
      "\"method\": \"checksum\", \"same\": true, \"bytes\": 4096, CHECKSUMS, \"remote\": \"restarts\", "
      "\"seconds\": S}\n");
  EXPECT_EQ(sim.Heard("ULCF"), 1) << "handed over as for an upload";
  EXPECT_EQ(ReadFrames(sim.remote), readsBefore);
  ASSERT_TRUE(BackInItsApplication(sim.remote));

  // A shorter file: the remote's configuration goes on where it ends.
  const std::string shorter =
      folder.Write("short.cf", Text(Bytes(configuration.begin(), configuration.end() - 96)));
  const CommandResult differs = Qortool({"--quiet", "--json", "verify", shorter});
  EXPECT_EQ(differs.exitCode, 3) << differs.err;
  EXPECT_EQ(
      WithoutChecksums(differs.out, false),
      "{\"verb\": \"verify\", \"ok\": true, \"error_code\": 0, \"error\": \"\", \"kind\": \"configuration\", "
      "\"method\": \"read-back\", \"same\": false, \"bytes\": 4000, CHECKSUMS, \"first_difference\": "
      "15732640, \"offset\": 4000, \"remote\": \"restarts\", \"seconds\": S}\n");
}

TEST(QortoolVerify, ARemoteFoundInItsBootLoaderIsComparedThereAndStaysThere) {
  CRemoteProfile profile = SerialProfile();
  profile.boot.startInBoot = true;
  profile.boot.timeoutMs = 0;  // its boot loader would not start the application by itself
  SimulatedSerialRemote sim(profile);
  Folder folder;
  const Bytes firmware = RandomBytes(3000, 11);
  sim.remote.WriteFlash(0xC20000, firmware);
  const CommandResult same = Qortool({"verify", folder.Write("fw.mot", SRecords(0xC20000, firmware))});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_NE(same.out.find("matches the remote's firmware (3000 bytes, boot loader's checksum 0x"),
            std::string::npos)
      << same.out;
  EXPECT_NE(
      same.err.find("qortool: verify: the remote was found in its boot loader; qortool leaves it there\n"),
      std::string::npos)
      << same.err;
  EXPECT_EQ(sim.remote.Program(), RemoteProgram::kBootLoader);
}

TEST(QortoolTransfers, CtrlCStopsWhenTheFlashJobEndsAndTheRepairBringsTheRemoteBack) {
  CRemoteProfile profile = SerialProfile();
  profile.behaviour.boot.answerDelayMs = 900;  // long enough jobs to be seen and stopped in
  SimulatedSerialRemote sim(profile);
  Folder folder;
  const Bytes firmware = RandomBytes(24000, 9);
  const std::string file = folder.Write("fw.mot", SRecords(0xC20000, firmware));

  // ThreadSanitizer's runtime lingers a second at exit by default while the
  // library's threads go on; a stop has to end the process at once.
  const char* tsan = getenv("TSAN_OPTIONS");
  const std::string tsanBefore = tsan != nullptr ? tsan : "";
  setenv("TSAN_OPTIONS", (tsanBefore.empty() ? "" : tsanBefore + ":").append("atexit_sleep_ms=0").c_str(), 1);
  RunningQortool download({"download-fw", file});
  ASSERT_TRUE(download.WaitForError("qortool: Programming target\n"));
  download.Signal(SIGINT);
  const CommandResult stopped = download.Finish();
  if (tsan != nullptr) {
    setenv("TSAN_OPTIONS", tsanBefore.c_str(), 1);
  } else {
    unsetenv("TSAN_OPTIONS");
  }
  EXPECT_EQ(stopped.exitCode, 130);
  // The job it waited for (programming, unless a slow machine let it end before the signal).
  EXPECT_NE(stopped.err.find("qortool: stopping when \""), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find("qortool: download-fw interrupted: firmware written but not checked and marked "
                             "valid; the remote waits in its boot loader.\n"
                             "qortool: to bring it back, run: qortool repair-fw " +
                             file + "\n"),
            std::string::npos)
      << stopped.err;
  EXPECT_TRUE(sim.remote.ReadFlash(0xC20000, firmware.size()) == firmware) << "the step it was in ended";
  EXPECT_FALSE(sim.remote.ProgramValid());
  EXPECT_EQ(sim.remote.Program(), RemoteProgram::kBootLoader);

  sim.SetBehaviour([](qor::sim::CBehaviour& b) { b.boot.answerDelayMs = 0; });
  const CommandResult repair = Qortool({"--quiet", "repair-fw", file});
  EXPECT_EQ(repair.exitCode, 0) << repair.err;
  EXPECT_TRUE(sim.remote.ProgramValid());
  EXPECT_TRUE(BackInItsApplication(sim.remote));
  EXPECT_EQ(Qortool({"battery"}).out, "85\n");
}

TEST(QortoolTransfers, BadArgumentsAndFilesAreRefusedBeforeAnythingIsSent) {
  SimulatedSerialRemote sim(SerialProfile());
  Folder folder;
  const std::string notFirmware = folder.Write("a.mot", "S1 this is no record\r\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string error;  // after "qortool: "
  };
  const Case cases[] = {
      {{"read", "0x100000", "0", "out"}, 2, "read wants a length from 1 to 16777216 bytes, got '0'"},
      {{"write", "0x1000000000", "f"},
       2,
       "write wants a flash address from 0 to 0xFFFFFFFF, got '0x1000000000'"},
      {{"read", "0x100000", "16", "out"},
       2,
       "read: reading at an address works only with USB HID remotes (--type 3 or 5): the library reads and "
       "writes the flash at an address through its HID family alone, whatever the type"},
      {{"wait-start", "soon"}, 2, "wait-start wants milliseconds from 1 to 3600000, got 'soon'"},
      {{"download-fw"}, 2, "unknown command or wrong arguments: download-fw. Try 'qortool --help'."},
      {{"download-fw", notFirmware},
       1,
       "download-fw: " + notFirmware +
           " is no firmware file the library can load (Motorola S-records or Intel hex, lines ended CR LF): "
           "Error in line 1: Expected Hex character : 0..9, A..F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const CommandResult r = Qortool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "qortool: " + c.error);
  }
  EXPECT_EQ(sim.remote.Commands().size(), 0u) << "nothing reached the remote";
}

}  // namespace
