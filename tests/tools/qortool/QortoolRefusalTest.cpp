// qortool against inputs that cannot succeed and remotes that go away: a
// file or range that cannot be written is refused before the remote is
// asked anything (or, for firmware outside the flash, before anything is
// cleared), and a remote that stops answering is named as such.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QortoolTestSupport.h"
#include "SimulatedSerialRemote.h"
#include "SimulatedUsbRemote.h"

namespace {

using namespace qortool_test;
using std::chrono::seconds;

// Frames of a command the boot loader heard.
std::uint64_t Frames(const qor::sim::CRemote& remote, int command) {
  return remote.Inspect([&](const CRemoteState& s) { return s.frameCounts[command]; });
}

// Every boot-loader frame but the identify command's.
std::uint64_t FlashFrames(const qor::sim::CRemote& remote) {
  return remote.Inspect([](const CRemoteState& s) {
    std::uint64_t n = 0;
    for (std::size_t command = 1; command < s.frameCounts.size(); ++command) n += s.frameCounts[command];
    return n;
  });
}

// The hint lines of a report on stderr.
std::vector<std::string> Hints(const std::string& err) {
  std::vector<std::string> hints;
  for (std::size_t at = err.find("qortool: hint: "); at != std::string::npos;
       at = err.find("qortool: hint: ", at + 1)) {
    hints.push_back(err.substr(at + 15, err.find('\n', at) - at - 15));
  }
  return hints;
}

// No hint sends the user round to the command that just failed.
void ExpectNoHintSuggests(const std::string& err, const std::string& verb) {
  for (const std::string& hint : Hints(err)) {
    EXPECT_EQ(hint.find("qortool " + verb + " "), std::string::npos) << hint;
    EXPECT_EQ(hint.find("--port 1 " + verb + " "), std::string::npos) << hint;
  }
}

// The whole flash of a remote as it is now, to show that nothing changed.
Bytes WholeFlash(const qor::sim::CRemote& remote) {
  return remote.Inspect([](const CRemoteState& s) { return s.flash.Read(s.flash.Base(), s.flash.Size()); });
}

// A serial remote of type 0 with firmware in its program area.
struct SerialWithFirmware {
  explicit SerialWithFirmware(CRemoteProfile profile = SerialProfile()) : sim(profile) {
    sim.remote.WriteFlash(0xC20000, RandomBytes(4000, 3));
  }
  SimulatedSerialRemote sim;
};

TEST(QortoolRefusals, InputsThatCannotSucceedAreRefusedBeforeTheRemoteIsContacted) {
  Folder folder;
  const std::string empty = folder.Write("empty.cf", "");
  const std::string configuration = folder.Write("a.cf", std::string(64, 'c'));
  const std::string fifo = folder.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no one ever writes to it, or reads from it
  const std::string dir = folder.Path("dir");
  std::filesystem::create_directory(dir);
  const std::string data = folder.Write("data.bin", std::string(64, 'd'));

  struct Case {
    bool hid;  // a USB HID remote (type 3) instead of the serial one (type 0)
    std::vector<std::string> args;
    int exitCode;
    std::string error;  // the first line on stderr, after "qortool: "
  };
  const std::string notContacted = "; the remote was not contacted";
  const Case cases[] = {
      {false,
       {"download-cf", empty},
       1,
       "download-cf: " + empty + " is empty: there is nothing to write" + notContacted},
      {false,
       {"repair-cf", empty},
       1,
       "repair-cf: " + empty + " is empty: there is nothing to write" + notContacted},
      {false,
       {"download-cf", fifo},
       1,
       "download-cf: " + fifo + " is a pipe, not a regular file" + notContacted},
      {false,
       {"download-fw", fifo},
       1,
       "download-fw: " + fifo + " is a pipe, not a regular file" + notContacted},
      {false, {"verify", fifo}, 1, "verify: " + fifo + " is a pipe, not a regular file" + notContacted},
      {false,
       {"repair-fw", "/dev/null"},
       1,
       "repair-fw: /dev/null is a device, not a regular file" + notContacted},
      {false,
       {"download-cf", dir},
       1,
       "download-cf: " + dir + " is a folder, not a regular file" + notContacted},
      {false,
       {"catch-boot", empty},
       1,
       "catch-boot: " + empty + " is empty: there is nothing to write" + notContacted},
      {false,
       {"upload-cf", dir},
       1,
       "upload-cf: " + dir + " is a folder, not a regular file that can be replaced" + notContacted},
      {false,
       {"upload-cf", fifo},
       1,
       "upload-cf: " + fifo + " is a pipe, not a regular file that can be replaced" + notContacted},
      {true,
       {"--type", "3", "write", "0xFFFFFFF0", data},
       1,
       "write: " + data +
           " (64 bytes) at 0xFFFFFFF0 would run past the end of the address space, 0xFFFFFFFF" +
           notContacted},
      {true,
       {"--type", "3", "write", "0x120000", empty},
       1,
       "write: " + empty + " is empty: there is nothing to write" + notContacted},
      {true,
       {"--type", "3", "read", "0xFFFFFFF0", "64", folder.Path("out")},
       2,
       "read: 64 bytes from 0xFFFFFFF0 run past the end of the address space, 0xFFFFFFFF" + notContacted},
  };
  SerialWithFirmware serial;
  CRemoteProfile hidProfile;
  hidProfile.boot.flashBase = 0x100000;
  hidProfile.flashSize = 0xC00000;
  hidProfile.cfAddress = 0xC00000;
  SimulatedUsbRemote hid(SimulatedUsbRemote::Kind::kHid, hidProfile);
  setenv("QORCOM_SIM_DIR", hid.dir.Path().c_str(), 1);
  const Bytes serialFlash = WholeFlash(serial.sim.remote);
  const Bytes hidFlash = WholeFlash(hid.remote);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    RunningQortool run(c.args);
    const CommandResult r = run.FinishWithin(seconds(20));
    EXPECT_EQ(r.exitCode, c.exitCode) << "-1: it hung";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qortool: " + c.error + "\n");
  }
  unsetenv("QORCOM_SIM_DIR");
  for (const qor::sim::CRemote* remote : {&serial.sim.remote, &hid.remote}) {
    EXPECT_TRUE(remote->Commands().empty()) << "nothing reached the remote";
    EXPECT_EQ(FlashFrames(*remote), 0u);
    EXPECT_EQ(remote->Program(), RemoteProgram::kApplication);
  }
  EXPECT_TRUE(WholeFlash(serial.sim.remote) == serialFlash);
  EXPECT_TRUE(WholeFlash(hid.remote) == hidFlash);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path("")), {}), 5)
      << "no scratch file left";
}

// Firmware whose data do not lie in the flash: refused while the remote runs
// its application where its configuration information tells, else by the
// library from its boot loader's program area, before anything is cleared.
// Either way the flash stays as it was and the hint names both ranges.
TEST(QortoolRefusals, FirmwareOutsideTheFlashIsRefusedBeforeAnythingIsCleared) {
  Folder folder;
  const Bytes bytes = RandomBytes(4096, 5);
  struct Case {
    std::string name;
    std::function<void(CRemoteProfile&)> remote;
    std::string verb;
    std::string file;     // its contents
    bool handedOver;      // the application was told to hand over (the check was the boot loader's)
    std::string message;  // expected in stderr, FILE for the file's path
  };
  const std::string spread = SRecords(0xC00000, Bytes(bytes.begin(), bytes.begin() + 16)) +
                             SRecords(0x1000000, Bytes(bytes.begin(), bytes.begin() + 1));
  const auto fromBoot = [](CRemoteProfile& p) {
    p.boot.startInBoot = true;
    p.boot.timeoutMs = 0;
  };
  const std::string area =
      "the remote's flash is 0x00C00000 to 0x00FFFFFF (its boot loader's program area): the "
      "file was refused before anything was cleared or written";
  const Case cases[] = {
      {"below the flash", [](CRemoteProfile&) {}, "download-fw", SRecords(0, bytes), false,
       "qortool: download-fw failed: FILE spans 0x00000000 to 0x00000FFF, the remote's flash (4194304 bytes "
       "with its configuration area at 0x00F00000) lies within 0x00B10000 to 0x012FFFFF\n"
       "qortool: hint: nothing was sent to its boot loader, and the remote runs its application; is the file "
       "built for this remote, and --type 0 its model?\n"},
      {"larger than the flash", [](CRemoteProfile&) {}, "download-fw", spread, false,
       "qortool: download-fw failed: FILE spans 0x00C00000 to 0x01000000 (4194305 bytes), the remote's flash "
       "holds 4194304 bytes\n"},
      {"past its end, where its report cannot tell", [](CRemoteProfile&) {}, "download-fw",
       SRecords(0xFFF800, bytes), true,
       "qortool: download-fw failed: Error 0079: Segger-module: Load MOT failed!\n"
       "qortool: hint: FILE spans 0x00FFF800 to 0x010007FF, " +
           area},
      {"reporting no flash size", [](CRemoteProfile& p) { p.cfiLines = 7; }, "download-fw",
       SRecords(0, bytes), true,
       "qortool: download-fw: the remote's configuration information reports no flash size (field 7): the "
       "file's range is held against its boot loader's program area before anything is cleared\n"},
      {"a repair", fromBoot, "repair-fw", SRecords(0xBFF800, bytes), false,
       "qortool: hint: FILE spans 0x00BFF800 to 0x00C007FF, " + area +
           ", and is not meant for this remote (or not for --type 0); the remote waits in its boot loader as "
           "before\n"},
      {"a file at the program start larger than the program area",
       [](CRemoteProfile& p) {
         p.boot.startInBoot = true;
         p.boot.timeoutMs = 0;
         p.boot.programLength = 0x800;
       },
       "catch-boot", Text(bytes), false,
       "qortool: hint: FILE spans 0x00C00000 to 0x00C00FFF, the remote's flash is 0x00C00000 to 0x00C007FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile = SerialProfile();
    c.remote(profile);
    SerialWithFirmware serial(profile);
    qor::sim::CRemote& remote = serial.sim.remote;
    const Bytes before = WholeFlash(remote);
    const bool validBefore = remote.ProgramValid();
    const std::string file = folder.Write("fw.mot", c.file);
    const CommandResult r = Qortool({c.verb, file});
    EXPECT_EQ(r.exitCode, 1);
    std::string message = c.message;
    for (std::size_t at = message.find("FILE"); at != std::string::npos; at = message.find("FILE"))
      message.replace(at, 4, file);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    ExpectNoHintSuggests(r.err, c.verb);
    EXPECT_EQ(serial.sim.Heard("BOOT"), c.handedOver ? 1 : 0);
    EXPECT_EQ(Frames(remote, 1) + Frames(remote, 14), 0u) << "nothing cleared";
    EXPECT_EQ(Frames(remote, 2), 0u) << "nothing programmed";
    EXPECT_TRUE(WholeFlash(remote) == before);
    EXPECT_EQ(remote.ProgramValid(), validBefore);
    if (c.handedOver) {
      EXPECT_TRUE(BackInItsApplication(remote));
    }
  }
}

// Stopped while qortool asks the application about its flash, before any
// hand-over: it says only what happened, and names no repair.
TEST(QortoolRefusals, AStopBeforeTheHandOverSaysTheRemoteWasOnlyAsked) {
  CRemoteProfile profile = SerialProfile();
  profile.behaviour.silent = true;  // the question goes unanswered for a while
  SimulatedSerialRemote sim(profile);
  Folder folder;
  const std::string file = folder.Write("fw.mot", SRecords(0xC20000, RandomBytes(4000, 8)));
  // Five unanswered questions at real time: long enough to be stopped in.
  const char* scale = getenv("QORCOM_TIME_SCALE");
  const std::string scaleBefore = scale != nullptr ? scale : "";
  setenv("QORCOM_TIME_SCALE", "1", 1);
  RunningQortool download({"download-fw", file});
  if (scale != nullptr) {
    setenv("QORCOM_TIME_SCALE", scaleBefore.c_str(), 1);
  } else {
    unsetenv("QORCOM_TIME_SCALE");
  }
  ASSERT_TRUE(sim.remote.WaitFor(
      [](const CRemoteState& s) { return std::count(s.commands.begin(), s.commands.end(), "GCFI") > 0; },
      30000));
  download.Signal(SIGTERM);
  const CommandResult stopped = download.FinishWithin(seconds(20));
  EXPECT_EQ(stopped.exitCode, 130);
  EXPECT_EQ(stopped.err,
            "qortool: download-fw interrupted: nothing was written; the remote was only asked a question and "
            "runs its application.\n");
  EXPECT_EQ(sim.Heard("BOOT"), 0);
}

// Makes the boot loader stop answering once it heard a frame of `command`.
std::thread SilenceAfter(qor::sim::CRemote& remote, int command) {
  return std::thread([&remote, command] {
    if (!remote.WaitFor([&](const CRemoteState& s) { return s.frameCounts[command] >= 1; }, 60000)) return;
    qor::sim::CBehaviour behaviour = remote.Behaviour();
    behaviour.boot.silent = true;
    remote.SetBehaviour(behaviour);
  });
}

// The library reports a step that failed ("Programm failed!", "Checksum!");
// qortool tells a remote that stopped answering from one that answered
// with a fault, and sends only the other command round.
TEST(QortoolLostLink, ARemoteThatStopsAnsweringIsNamedAsSuch) {
  Folder folder;
  const std::string file = folder.Write("fw.mot", SRecords(0xC20000, RandomBytes(64000, 6)));
  struct Case {
    std::string name;
    std::function<void(CRemoteProfile&)> remote;
    std::string verb;
    int silentAfterFrame;  // the boot loader stops answering after a frame of this command (0: never)
    std::string error;
    std::string hint;
  };
  const auto fromBoot = [](CRemoteProfile& p) {
    p.boot.startInBoot = true;
    p.boot.timeoutMs = 0;
  };
  const Case cases[] = {
      {"silent while programming", [](CRemoteProfile&) {}, "download-fw", 2,
       "Error 0072: Segger-module: Programm failed!",
       "the remote stopped answering while programming (Communication timed out !), not a fault of the file: "
       "check its cable and power; its firmware may be partly written: once it answers, write it through its "
       "boot loader: qortool repair-fw " +
           file},
      {"silent while computing the checksum", [](CRemoteProfile&) {}, "download-fw", 5,
       "Error 0077: Segger-module: Checksum!",
       "the remote stopped answering while the checksum was computed (Communication timed out !)"},
      {"silent while a repair programs", fromBoot, "repair-fw", 2,
       "Error 0072: Segger-module: Programm failed!",
       "the remote stopped answering while programming (Communication timed out !), not a fault of the file: "
       "check its cable and power; its firmware may be partly written, and its boot loader waits for it"},
      {"a checksum that differs", [](CRemoteProfile& p) { p.behaviour.boot.checksumDiffers = true; },
       "download-fw", 0, "Error 0077: Segger-module: Checksum!",
       "the remote waits in its boot loader with its firmware partly written; write it again: qortool "
       "repair-fw " +
           file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile = SerialProfile();
    // Slow enough answers that the silence comes while the job still runs.
    profile.behaviour.boot.answerDelayMs = 10;
    c.remote(profile);
    SimulatedSerialRemote sim(profile);
    std::thread silence;
    if (c.silentAfterFrame != 0) silence = SilenceAfter(sim.remote, c.silentAfterFrame);
    const CommandResult r = Qortool({"--quiet", c.verb, file});
    if (silence.joinable()) silence.join();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "qortool: " + c.verb + " failed: " + c.error);
    ASSERT_EQ(Hints(r.err).size(), 1u) << r.err;
    EXPECT_EQ(Hints(r.err)[0].substr(0, c.hint.size()), c.hint);
    if (c.silentAfterFrame == 0) {
      EXPECT_EQ(r.err.find("stopped answering"), std::string::npos);
    }
    ExpectNoHintSuggests(r.err, c.verb);
  }
}

// A remote unplugged in the middle of programming: a USB HID remote whose
// device goes away, a serial one whose line goes quiet.
TEST(QortoolLostLink, AnUnpluggedRemoteIsNamedAsSuch) {
  Folder folder;
  const std::string file = folder.Write("fw.mot", SRecords(0x120000, RandomBytes(200000, 7)));
  const auto unplugWhileProgramming = [](const qor::sim::CRemote& remote, std::function<void()> unplug) {
    return std::thread([&remote, unplug] {
      if (remote.WaitFor([](const CRemoteState& s) { return s.frameCounts[2] >= 1; }, 60000)) unplug();
    });
  };
  CRemoteProfile profile;
  profile.boot.flashBase = 0x100000;
  profile.flashSize = 0xC00000;
  profile.cfAddress = 0xC00000;
  // Slow enough answers that the unplugging comes while programming runs.
  profile.behaviour.boot.answerDelayMs = 20;
  {
    SimulatedUsbRemote hid(SimulatedUsbRemote::Kind::kHid, profile);
    setenv("QORCOM_SIM_DIR", hid.dir.Path().c_str(), 1);
    std::thread unplug = unplugWhileProgramming(hid.remote, [&hid] { hid.transport->Stop(); });
    const CommandResult r = Qortool({"--quiet", "--type", "3", "download-fw", file});
    unplug.join();
    unsetenv("QORCOM_SIM_DIR");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.err,
        "qortool: download-fw failed: Error 0072: Segger-module: Programm failed!\n"
        "qortool: hint: the link to the remote went away while programming (Comunication was canceled): "
        "is it still plugged in and powered? its firmware may be partly written: once it answers, write "
        "it through its boot loader: qortool --type 3 repair-fw " +
            file + "\n");
  }
  {
    SimulatedSerialRemote serial(profile);
    std::thread unplug = unplugWhileProgramming(serial.remote, [&serial] { serial.pty.Stop(); });
    const CommandResult r = Qortool({"--quiet", "download-fw", file});
    unplug.join();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.err,
        "qortool: download-fw failed: Error 0072: Segger-module: Programm failed!\n"
        "qortool: hint: the remote stopped answering while programming (Communication timed out !), not "
        "a fault of the file: check its cable and power; its firmware may be partly written: once it "
        "answers, write it through its boot loader: qortool repair-fw " +
            file + "\n");
  }
}

}  // namespace
