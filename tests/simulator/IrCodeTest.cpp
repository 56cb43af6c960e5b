// Sending and learning infrared codes through a real pseudo-terminal.
#include <gtest/gtest.h>

#include "RemoteOnPty.h"

namespace qor::sim::test {
namespace {

class IrCodes : public RemoteOnPty {};

std::vector<std::uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST_F(IrCodes, SendTakesExactlyTheAnnouncedBytesBetweenTwoAcknowledgements) {
  Start();
  host->Send("TRIR 255 2 38000 4");
  EXPECT_EQ(host->ReadCount(3), "ACK");
  // Code bytes may be anything, line ends and command letters included.
  host->Write(std::string("\r\nG\xFF", 4));
  EXPECT_EQ(host->ReadReply(), "ACK");
  // The next command is a command again, not code.
  EXPECT_EQ(host->Ask("GPID"), "PID: Pellam\n\r");

  ASSERT_EQ(remote->IrCodes().size(), 1u);
  const CIrCode code = remote->IrCodes()[0];
  EXPECT_EQ(code.p1, 255u);
  EXPECT_EQ(code.p2, 2u);
  EXPECT_EQ(code.p3, 38000u);
  EXPECT_EQ(code.length, 4u);
  EXPECT_EQ(code.data, Bytes(std::string("\r\nG\xFF", 4)));
  EXPECT_TRUE(code.complete);
}

TEST_F(IrCodes, LengthZeroIsAcknowledgedTwiceAtOnce) {
  Start();
  EXPECT_EQ(host->Ask("TRIR 1 2 4294967295 0"), "ACKACK");
  ASSERT_EQ(remote->IrCodes().size(), 1u);
  EXPECT_EQ(remote->IrCodes()[0], (CIrCode{1, 2, 4294967295u, 0, {}, true}));
}

TEST_F(IrCodes, LongCodesAreTakenWhole) {
  Start();
  std::string data(3000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  host->Send("TRIR 0 0 36000 3000");
  EXPECT_EQ(host->ReadCount(3), "ACK");
  host->Write(data);
  EXPECT_EQ(host->ReadReply(), "ACK");
  ASSERT_EQ(remote->IrCodes().size(), 1u);
  EXPECT_EQ(remote->IrCodes()[0].data, Bytes(data));
}

TEST_F(IrCodes, MalformedSendCommandsAreRefusedWithThreeBytes) {
  CRemoteProfile profile;
  profile.irMaxLength = 1024;
  Start(profile);
  for (const char* command : {"TRIR", "TRIR 1 2 3", "TRIR 1 2 3 4 5", "TRIR 256 2 3 4", "TRIR 1 256 3 4",
                              "TRIR 1 2 4294967296 4", "TRIR 1 2 3 1025", "TRIR 1  2 3 4", "TRIR 1 2 3 4 ",
                              "TRIR -1 2 3 4", "TRIR 1 2 3 x", "TRIR 0x1 2 3 4"}) {
    EXPECT_EQ(host->Ask(command), "NAK") << command;
  }
  EXPECT_TRUE(remote->IrCodes().empty());
  EXPECT_EQ(host->Ask("TRIR 1 2 3 1024").substr(0, 3), "ACK");  // the longest accepted
}

TEST_F(IrCodes, CodeThatStopsComingIsGivenUpWithNak) {
  CRemoteProfile profile;
  profile.irByteTimeoutMs = 300;
  Start(profile);
  host->Send("TRIR 7 8 9 4");
  EXPECT_EQ(host->ReadCount(3), "ACK");
  host->Write("ab");
  EXPECT_EQ(host->ReadReply(), "NAK");
  ASSERT_EQ(remote->IrCodes().size(), 1u);
  EXPECT_EQ(remote->IrCodes()[0], (CIrCode{7, 8, 9, 4, Bytes("ab"), false}));
  // Back to commands: these bytes are not taken as the rest of the code.
  EXPECT_EQ(host->Ask("GBLV"), "ACK 85\n\r");
}

TEST_F(IrCodes, WaitForTheCodeStartsWhenALateAcknowledgementGoesOut) {
  CRemoteProfile profile;
  // The acknowledgement goes out well after a byte time-out counted from the
  // command would have ended; the host still has a whole byte time-out.
  profile.irByteTimeoutMs = 1000;
  profile.behaviour.replyDelayMs = 2500;
  Start(profile);
  host->Send("TRIR 1 2 3 2");
  EXPECT_EQ(host->ReadCount(3, 5000), "ACK");
  host->Write("xy");
  EXPECT_EQ(host->ReadCount(3, 5000), "ACK");
  ASSERT_EQ(remote->IrCodes().size(), 1u);
  EXPECT_TRUE(remote->IrCodes()[0].complete);
}

TEST_F(IrCodes, StopIsAcknowledgedTwiceAndCounted) {
  Start();
  EXPECT_EQ(host->Ask("STTR"), "ACKACK");
  EXPECT_EQ(host->Ask("STTR"), "ACKACK");
  EXPECT_EQ(remote->StopCount(), 2);
}

// Polls the way the library does after the learn acknowledgement: each poll
// collects until the line stays quiet for 1000 ms.
std::vector<std::string> PollUntilOutcome(PtyHost& host, int maxPolls) {
  std::vector<std::string> polls;
  for (int i = 0; i < maxPolls; ++i) {
    polls.push_back(host.ReadReply());
    if (polls.back().find("SUCCESS") != std::string::npos ||
        polls.back().find("FAILED") != std::string::npos) {
      break;
    }
  }
  return polls;
}

TEST_F(IrCodes, LearnSucceedsAfterTheConfiguredEmptyPollsAndHandsOutTheCode) {
  CRemoteProfile profile;
  profile.learnEmptyPolls = 2;
  profile.learnCode = {0x10, 0x0D, 0x0A, 0x41, 0x43, 0x4B};
  Start(profile);
  host->Send("LEAR A");
  EXPECT_EQ(host->ReadCount(3), "ACK");
  EXPECT_EQ(PollUntilOutcome(*host, 20), (std::vector<std::string>{"", "", "SUCCESS 6\n\r"}));
  host->Send("ACK");
  EXPECT_EQ(host->ReadReply(), std::string("\x10\r\nACK"));
  // The code goes out once, to the command right after SUCCESS.
  EXPECT_EQ(host->Ask("ACK"), "NAK\n\r");
}

TEST_F(IrCodes, LearnOutcomesPerMode) {
  CRemoteProfile profile;
  profile.learnB = CRemoteProfile::LearnOutcome::kFailed;
  profile.learnCode.assign(1500, 0x5A);  // more than the host's one 1023-byte read
  profile.learnSeparator = ':';
  Start(profile);

  EXPECT_EQ(host->Ask("LEAR B"), "ACKFAILED\n\r");
  EXPECT_EQ(host->Ask("LEAR A"), "ACKSUCCESS:1500\n\r");
  host->Send("ACK");
  EXPECT_EQ(host->ReadReply(), std::string(1500, 0x5A));

  profile.learnCode.clear();
  remote->SetProfile(profile);
  EXPECT_EQ(host->Ask("LEAR A"), "ACKSUCCESS:0\n\r");

  profile.learnA = CRemoteProfile::LearnOutcome::kNone;
  remote->SetProfile(profile);
  host->Send("LEAR A");
  EXPECT_EQ(host->ReadCount(3), "ACK");
  EXPECT_EQ(PollUntilOutcome(*host, 3), (std::vector<std::string>{"", "", ""}));

  for (const char* command : {"LEAR", "LEAR C", "LEAR a", "LEAR AB", "LEAR  A"}) {
    EXPECT_EQ(host->Ask(command), "NAK") << command;
  }
}

TEST_F(IrCodes, AnotherCommandEndsALearningInProgress) {
  CRemoteProfile profile;
  profile.learnEmptyPolls = 1;
  Start(profile);
  host->Send("LEAR A");
  EXPECT_EQ(host->ReadCount(3), "ACK");
  EXPECT_EQ(host->Ask("GPID"), "PID: Pellam\n\r");
  EXPECT_EQ(host->ReadReply(2000), "");
}

}  // namespace
}  // namespace qor::sim::test
