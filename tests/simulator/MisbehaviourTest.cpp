// Faults a test can switch on: silence, refusals, echo, vanishing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RemoteOnPty.h"
#include "platform/Clock.h"

namespace qor::sim::test {
namespace {

class Misbehaviour : public RemoteOnPty {};

struct FaultCase {
  const char* name;
  void (*set)(CBehaviour&);
  // Replies to DUMMY, GPID, GBLV and "TRIR 1 2 3 0", in that order.
  const char* replies[4];
};

TEST_F(Misbehaviour, EachFaultChangesExactlyItsReplies) {
  const FaultCase table[] = {
      {"none", [](CBehaviour&) {}, {"NAK\n\r", "PID: Pellam\n\r", "ACK 85\n\r", "ACKACK"}},
      {"silent", [](CBehaviour& b) { b.silent = true; }, {"", "", "", ""}},
      {"no wake-up",
       [](CBehaviour& b) { b.noWakeUp = true; },
       {"", "PID: Pellam\n\r", "ACK 85\n\r", "ACKACK"}},
      {"NAK to all", [](CBehaviour& b) { b.nakAll = true; }, {"NAK\n\r", "NAK\n\r", "NAK\n\r", "NAK"}},
      {"refuse GPID, GBLV",
       [](CBehaviour& b) {
         b.refuse = {"GPID", "GBLV"};
       },
       {"NAK\n\r", "NAK\n\r", "NAK\n\r", "ACKACK"}},
      {"ignore GPID", [](CBehaviour& b) { b.ignore = {"GPID"}; }, {"NAK\n\r", "", "ACK 85\n\r", "ACKACK"}},
      {"refuse TRIR",
       [](CBehaviour& b) { b.refuse = {"TRIR"}; },
       {"NAK\n\r", "PID: Pellam\n\r", "ACK 85\n\r", "NAK"}},
      {"echo",
       [](CBehaviour& b) { b.echo = true; },
       {"DUMMY\n\rNAK\n\r", "GPID\n\rPID: Pellam\n\r", "GBLV\n\rACK 85\n\r", "TRIR 1 2 3 0\n\rACKACK"}},
  };
  Start();
  for (const auto& c : table) {
    CBehaviour behaviour;
    c.set(behaviour);
    remote->SetBehaviour(behaviour);
    remote->ClearRecords();
    host->Write("DUMMY\n\r\n");
    EXPECT_EQ(host->ReadReply(), c.replies[0]) << c.name;
    EXPECT_EQ(host->Ask("GPID"), c.replies[1]) << c.name;
    EXPECT_EQ(host->Ask("GBLV"), c.replies[2]) << c.name;
    EXPECT_EQ(host->Ask("TRIR 1 2 3 0"), c.replies[3]) << c.name;
    // Whatever it answers, the remote heard every command.
    EXPECT_EQ(remote->Commands(), (std::vector<std::string>{"DUMMY", "GPID", "GBLV", "TRIR 1 2 3 0"}))
        << c.name;
  }
}

// Line noise counts bytes over the whole line in each direction, so the
// same setting hits the same bytes every run.
TEST_F(Misbehaviour, LineNoiseLosesOrChangesEveryNthByte) {
  Start();
  CBehaviour behaviour;
  behaviour.dropSentEvery = 4;  // "PID: Pellam\n\r": bytes 4, 8 and 12 are lost
  remote->SetBehaviour(behaviour);
  EXPECT_EQ(host->Ask("GPID"), "PID Pelam\r");
  behaviour = {};
  behaviour.corruptSentEvery = 1;  // every byte: the lowest bit flipped
  remote->SetBehaviour(behaviour);
  EXPECT_EQ(host->Ask("GBLV"), "@BJ!94\x0b\x0c");
  behaviour = {};
  behaviour.dropHeardEvery = 2;  // the remote hears "GI\r" of "GPID\r\n": a line it does not know
  remote->SetBehaviour(behaviour);
  remote->ClearRecords();
  host->Send("GPID");
  EXPECT_EQ(host->ReadReply(), "NAK\n\r");
  behaviour = {};
  behaviour.corruptHeardEvery = 3;
  remote->SetBehaviour(behaviour);
  host->Send("GPID");  // every third byte of the line, counted from the start: "GPHD\r\x0b"
  EXPECT_EQ(host->ReadReply(), "NAK\n\r");
  EXPECT_EQ(remote->Inspect([](const CRemoteState& s) { return s.noiseBytes; }), 3u + 2u);
}

TEST_F(Misbehaviour, SilentRemoteTakesNoCodeBytes) {
  CRemoteProfile profile;
  profile.behaviour.silent = true;
  Start(profile);
  host->Send("TRIR 1 2 3 4");
  host->Write("GPID\r\n");  // would be code bytes had the remote acknowledged
  EXPECT_EQ(host->ReadReply(), "");
  EXPECT_EQ(remote->Commands(), (std::vector<std::string>{"TRIR 1 2 3 4", "GPID"}));
  EXPECT_TRUE(remote->IrCodes().empty());
}

TEST_F(Misbehaviour, RemoteVanishesWhenItHearsTheChosenCommand) {
  CRemoteProfile profile;
  profile.behaviour.disconnectOn = "GCFI";
  Start(profile);
  const std::string path = pty->SlavePath();
  EXPECT_EQ(host->Ask("GPID"), "PID: Pellam\n\r");
  host->Send("GCFI");
  EXPECT_EQ(host->ReadReply(), "");
  EXPECT_TRUE(host->LineLost());
  EXPECT_TRUE(remote->WaitFor([](const CRemoteState& s) { return !s.hostOpen; }, 20000));
  // The transport ends itself once the remote has left; wait for that, not for a time.
  const auto deadline = platform::DeadlineAfter(20000);
  while (!pty->Disconnected() && std::chrono::steady_clock::now() < deadline) platform::SleepMs(10);
  EXPECT_TRUE(pty->Disconnected());
  struct stat st;
  EXPECT_NE(::stat(path.c_str(), &st), 0) << path << " still exists";
}

}  // namespace
}  // namespace qor::sim::test
