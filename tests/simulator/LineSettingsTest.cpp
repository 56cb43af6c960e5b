// The host's line settings as the remote sees them: read back from the
// pseudo-terminal, and only 19200 baud 8N1 understood.
#include <gtest/gtest.h>

#include "RemoteOnPty.h"

namespace qor::sim::test {
namespace {

class LineSettings : public RemoteOnPty {};

using P = CLineSettings::Parity;

// One wrong line format: the rate, parity letter and stop bits the host sets, and the
// CLineSettings the remote is expected to read back from the terminal.
struct WrongLine {
  int baud;
  char parity;
  int stopBits;
  CLineSettings seen;
};

// For each row the remote records the host's settings and counts the bytes that arrived in the
// wrong format. It takes none of them as a command and answers nothing.
TEST_F(LineSettings, WrongRateOrFormatIsNeverAnswered) {
  Start();
  const WrongLine table[] = {
      {9600, 'N', 1, CLineSettings::Make(9600, 8, P::kNone, 1)},
      {19200, 'O', 1, CLineSettings::Make(19200, 8, P::kOdd, 1)},
      {19200, 'N', 2, CLineSettings::Make(19200, 8, P::kNone, 2)},
      {115200, 'O', 1, CLineSettings::Make(115200, 8, P::kOdd, 1)},
  };
  for (const auto& line : table) {
    host->SetLine(line.baud, line.parity, line.stopBits);
    remote->ClearRecords();
    host->Write("DUMMY\n\r\n");
    EXPECT_EQ(host->ReadReply(), "") << line.seen.ToString();
    EXPECT_EQ(host->Ask("GPID"), "") << line.seen.ToString();
    EXPECT_EQ(remote->HostLineSettings(), line.seen);
    EXPECT_TRUE(remote->Commands().empty());
    // 14 bytes: "DUMMY\n\r\n" is 8 and "GPID\r\n" is 6, counted since ClearRecords reset the tally
    // for this row.
    EXPECT_EQ(remote->LineErrorBytes(), 14u);
  }
  // Back at the right format the remote understands again.
  host->SetLine(19200);
  EXPECT_EQ(host->Ask("GPID"), "PID: Pellam\n\r");
  EXPECT_EQ(remote->HostLineSettings(), CLineSettings::Make(19200, 8, P::kNone, 1));
}

TEST_F(LineSettings, ACommandHalfSentAtTheWrongRateIsSpoiled) {
  Start();
  host->SetLine(9600);
  host->Write("GP");
  // Both bytes of "GP" must be counted as line errors before the rate switches back, so neither of
  // them can be taken at the right rate.
  ASSERT_TRUE(remote->WaitFor([](const CRemoteState& s) { return s.lineErrorBytes == 2; }, 20000));
  host->SetLine(19200);
  EXPECT_EQ(host->Ask("ID"), "NAK\n\r");  // "ID" alone: the "GP" never made it
  EXPECT_EQ(remote->Commands(), std::vector<std::string>{"ID"});
}

TEST_F(LineSettings, ReplyIsGarbageToAHostThatChangedItsRate) {
  CRemoteProfile profile;
  profile.behaviour.replyDelayMs = 3000;  // ample time for the host to change its rate
  Start(profile);
  host->Send("GPID");
  // The host's rate changes only after the remote has recorded the command, so the reply goes out
  // at 19200 while the host reads at 57600.
  ASSERT_TRUE(remote->WaitFor([](const CRemoteState& s) { return !s.commands.empty(); }, 20000));
  host->SetLine(57600);
  const std::string reply = host->ReadCount(13, 30000);
  ASSERT_EQ(reply.size(), std::string("PID: Pellam\n\r").size());
  // Each of the 13 bytes arrives with its top bit set, which is the sign of garbling this test
  // checks for.
  for (char c : reply) EXPECT_GE(static_cast<unsigned char>(c), 0x80);
}

// The remote notices a change made with tcsetattr alone, before any byte is sent.
TEST_F(LineSettings, SettingsAreSeenWithoutTraffic) {
  Start();
  host->SetLine(38400, 'O', 2);
  EXPECT_TRUE(remote->WaitFor(
      [](const CRemoteState& s) { return s.hostSettings == CLineSettings::Make(38400, 8, P::kOdd, 2); },
      20000));
  EXPECT_TRUE(remote->HostIsOpen());
}

TEST(LineSettingsText, ReadsAndPrintsTheFormat) {
  EXPECT_EQ(CLineSettings::Make(19200, 8, P::kNone, 1).ToString(), "19200 8N1");
  EXPECT_EQ(CLineSettings::Make(115200, 8, P::kOdd, 1).ToString(), "115200 8O1");
  EXPECT_EQ(CLineSettings().ToString(), "unknown");
  // 1 start, 8 data, 1 stop bit at 19200 baud.
  EXPECT_NEAR(CLineSettings::Make(19200, 8, P::kNone, 1).CharacterMicroseconds(), 520.83, 0.01);
  // With parity there are 11 bits per character (1 start, 8 data, 1 parity, 1 stop), and 11 /
  // 115200 s is about 95.49 µs.
  EXPECT_NEAR(CLineSettings::Make(115200, 8, P::kOdd, 1).CharacterMicroseconds(), 95.49, 0.01);
}

}  // namespace
}  // namespace qor::sim::test
