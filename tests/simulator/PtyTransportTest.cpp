// The pseudo-terminal under the remote: a host that closes and reopens, a
// device that vanishes, the published symlink, idling without spinning.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "RemoteOnPty.h"
#include "platform/Clock.h"

namespace qor::sim::test {
namespace {

namespace fs = std::filesystem;

class PtyTransport : public RemoteOnPty {};

// Uses stat, which follows symlinks, so a dangling link counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Appending the process id keeps the paths of runs going on at the same time apart.
fs::path TempPath(const std::string& name) {
  return fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

TEST_F(PtyTransport, HostMayCloseAndReopenTheLine) {
  Start();
  EXPECT_EQ(host->Ask("GPID"), "PID: Pellam\n\r");
  host->Close();
  // The test waits for the remote to notice the close before injecting, so the injected text meets
  // a closed line.
  ASSERT_TRUE(remote->WaitFor([](const CRemoteState& s) { return !s.hostOpen; }, 20000));

  // What the remote sends while nobody listens is lost, not kept for the next host.
  remote->Inject("lost\n\r");
  // "lost\n\r" is 6 bytes, and all of them are counted as lost rather than kept.
  ASSERT_TRUE(remote->WaitFor([](const CRemoteState& s) { return s.lostBytes == 6; }, 20000));
  host = std::make_unique<PtyHost>(pty->SlavePath());
  ASSERT_TRUE(host->IsOpen());
  EXPECT_EQ(host->Ask("GBLV"), "ACK 85\n\r");
  // hostOpenCount covers both openings: the first PtyHost made at Start and the one made here.
  EXPECT_EQ(remote->Inspect([](const CRemoteState& s) { return s.hostOpenCount; }), 2);
}

TEST_F(PtyTransport, TextForTheNextOpeningArrivesAfterTheHostOpens) {
  Start();
  host->Close();
  ASSERT_TRUE(remote->WaitFor([](const CRemoteState& s) { return !s.hostOpen; }, 20000));
  // This text is held until the next opening, so none of it is lost, and ReadCount waits for
  // exactly its 21 bytes.
  remote->InjectOnHostOpen("Device Started - OK\n\r");
  host = std::make_unique<PtyHost>(pty->SlavePath());
  EXPECT_EQ(host->ReadCount(21, 20000), "Device Started - OK\n\r");
  EXPECT_EQ(remote->Inspect([](const CRemoteState& s) { return s.lostBytes; }), 0u);
}

TEST_F(PtyTransport, DisconnectEndsAHostReadAtOnce) {
  CRemoteProfile profile;
  profile.behaviour.silent = true;
  Start(profile);
  const std::string path = pty->SlavePath();
  // The device vanishes once the remote has heard the command, while the
  // host waits for a reply that never comes.
  std::thread disconnect([&] {
    remote->WaitFor([](const CRemoteState& s) { return !s.commands.empty(); }, 20000);
    pty->Disconnect();
  });
  const auto start = std::chrono::steady_clock::now();
  host->Send("GCFI");
  // The quiet period is 60000, so the read can end well before that only because the device went
  // away.
  const std::string reply = host->ReadReply(60000);
  const auto waited = std::chrono::steady_clock::now() - start;
  disconnect.join();
  EXPECT_TRUE(host->LineLost());
  EXPECT_LT(waited, platform::ScaledDuration(60000)) << "the read ended with the device, not by its time-out";
  EXPECT_TRUE(pty->Disconnected());
  EXPECT_FALSE(Exists(path));
  pty->Stop();  // harmless after a disconnect
}

TEST_F(PtyTransport, WaitsWithoutSpinningWhileTheLineIsClosed) {
  Start();
  host->Close();
  ASSERT_TRUE(remote->WaitFor([](const CRemoteState& s) { return !s.hostOpen; }, 20000));
  // getrusage measures the user plus system CPU time of the whole process, the remote's threads
  // included, around a half-second sleep of this thread.
  rusage before{};
  rusage after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::getrusage(RUSAGE_SELF, &after);
  // Adds the seconds and microseconds of user and system time into one duration.
  const auto cpu = [](const rusage& r) {
    return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
  };
  const auto wall = std::chrono::steady_clock::now() - start;
  // A spinning thread would use the whole half second.
  EXPECT_LT(cpu(after) - cpu(before), wall / 4);
}

// The transport publishes the slave path as a symlink at the given location, replaces a stale link
// found there, and removes the link on Stop.
TEST(PtyLink, SymlinkPointsAtTheTerminalUntilStop) {
  const fs::path link = TempPath("qorsim-link");
  fs::remove(link);
  // A stale link of an earlier run is replaced.
  fs::create_symlink("/nonexistent", link);
  CRemote remote;
  {
    CPtyTransport pty(remote, PtyOptions{false, link.string()});
    ASSERT_EQ(pty.Start(), "");
    // read_symlink returns the link's target, which must be the terminal's slave path.
    EXPECT_EQ(fs::read_symlink(link), pty.SlavePath());
    PtyHost host(link.string());
    ASSERT_TRUE(host.IsOpen());
    EXPECT_EQ(host.Ask("GPID"), "PID: Pellam\n\r");
    pty.Stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  }
}

// When the link path already holds a regular file, Start returns an error containing "not a
// symlink" and leaves the file's contents as they were.
TEST(PtyLink, RefusesToReplaceAFile) {
  const fs::path file = TempPath("qorsim-file");
  std::ofstream(file) << "keep me";
  CRemote remote;
  CPtyTransport pty(remote, PtyOptions{false, file.string()});
  const std::string error = pty.Start();
  EXPECT_NE(error.find("not a symlink"), std::string::npos) << error;
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
  fs::remove(file);
}

}  // namespace
}  // namespace qor::sim::test
