// The persistent connection functions and the shared HID ids, through the
// exported functions, against simulated USB devices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "SimUsbPeer.h"
#include "SimulatedUsbRemote.h"
#include "Waiting.h"
#include "platform/UsbIds.h"
#include "qorcom.h"

namespace {

using namespace qor::platform;

class PellamConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Pellam_OpenConnection());
    ASSERT_TRUE(remote.WaitConnected('0'));
  }
  void TearDown() override { Pellam_CloseConnection(); }

  // dir is declared before remote, so it is built first and destroyed last; remote's constructor
  // already uses dir.Path().
  SimUsbDir dir;
  SimPipePeer remote{dir.Path(), kPipeClassFirstGuid, "dev0"};
};

class PirelConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Pirel_OpenConnection());
    ASSERT_TRUE(remote.WaitConnected());
  }
  void TearDown() override { Pirel_CloseConnection(); }

  // Splits data into pieces of at most 30 bytes, each sent as its own 33-byte input report: byte 2
  // holds the piece's length and the bytes from index 3 on hold the data. A 35-byte string goes
  // out as two reports, of lengths 30 and 5.
  void Send(const std::string& data) {
    for (std::size_t at = 0; at < data.size(); at += 30) {
      const std::string piece = data.substr(at, 30);
      simusb::Bytes report(33, 0);
      report[2] = static_cast<std::uint8_t>(piece.size());
      std::copy(piece.begin(), piece.end(), report.begin() + 3);
      ASSERT_TRUE(remote.SendInputReport(report));
    }
  }

  SimUsbDir dir;
  SimHidPeer remote{dir.Path(), kRemoteVendorId, kHidProductId1};
};

// With terminator 13 a leading "\n" is dropped; a line that is only its terminator returns 0 and
// leaves the buffer as it was; with terminator 10 a leading "\r" is dropped instead.
TEST_F(PirelConnection, ReadTermSkipsALeadingLineEndOfTheOtherKind) {
  Send("\nOK\r");
  char buffer[64];
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(Pirel_ReadTerm(buffer, 100, 13), 2);
  EXPECT_STREQ(buffer, "OK");

  Send("\r");
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(Pirel_ReadTerm(buffer, 100, 13), 0);
  EXPECT_STREQ(buffer, "untouched");

  Send("\rA\n");
  EXPECT_EQ(Pirel_ReadTerm(buffer, 100, 10), 1);
  EXPECT_STREQ(buffer, "A");
}

TEST_F(PirelConnection, ReadTermStopsAtMaxLengthAndNeverOverrunsItsBuffer) {
  Send("ABCDEF");
  char buffer[8];
  // The length cap ends the read without a terminator: 3 bytes plus a terminating zero, so the
  // 8-byte buffer is enough.
  EXPECT_EQ(Pirel_ReadTerm(buffer, 3, 10), 3);
  EXPECT_STREQ(buffer, "ABC");
  Send(std::string(1500, 'm'));
  std::vector<char> big(4096, '#');
  // Asked for up to 4000 of 1500 bytes, the result still stops at 1023; the zero goes at index
  // 1023 and index 1024 keeps its '#'.
  EXPECT_EQ(Pirel_ReadTerm(big.data(), 4000, 10), 1023) << "the work buffer holds 1023 bytes";
  EXPECT_EQ(big[1023], '\0');
  EXPECT_EQ(big[1024], '#');
}

TEST_F(PellamConnection, WriteAndReadLine) {
  int written = 0;
  ASSERT_TRUE(Pellam_Write("GPID\r\n", 6, &written));
  EXPECT_EQ(written, 6);
  EXPECT_TRUE(Pellam_WriteByte('!'));
  const auto first = remote.ReceiveTransfer();
  const auto second = remote.ReceiveTransfer();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(std::string(first->begin(), first->end()), "GPID\r\n");
  EXPECT_EQ(std::string(second->begin(), second->end()), "!");
  // One transfer read a byte at a time: the bytes after the first are not lost.
  ASSERT_TRUE(remote.SendTransfer("PID: X\n\rBOV"));
  char line[32];
  ASSERT_TRUE(Pellam_ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "PID: X");
  // A cap of 3 ends the read at "BOV" before any terminator arrives.
  EXPECT_EQ(Pellam_ReadTerm(line, 3, 13), 3);
  EXPECT_STREQ(line, "BOV");
}

TEST(PellamConnectionToTheRemote, ReadLineAndReadTermGiveWholeReplyLines) {
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe);
  ASSERT_TRUE(Pellam_OpenConnection());
  int written = 0;
  ASSERT_TRUE(Pellam_Write("GPID\r\n", 6, &written));
  char line[64];
  ASSERT_TRUE(Pellam_ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "PID: Pellam");
  ASSERT_TRUE(Pellam_Write("GBOV\r\n", 6, &written));
  // 14 is the length of "BOV: Boot 2.10"; the line end is not counted.
  EXPECT_EQ(Pellam_ReadTerm(line, 100, 10), 14);
  EXPECT_STREQ(line, "BOV: Boot 2.10");
  EXPECT_TRUE(Pellam_CloseConnection());
}

// One thread uses the connection while another closes it: the close waits
// for the call in progress, and every later call fails cleanly. Run under
// AddressSanitizer and ThreadSanitizer this shows no use of a freed link.
TEST(PellamConnectionToTheRemote, CloseWhileAnotherThreadReadsAndWrites) {
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe);
  // Six rounds: even rounds close at once, and odd rounds first wait for round / 2 finished loops
  // (0, 1 and 2 for rounds 1, 3 and 5), then for the thread to be blocked inside a call.
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(Pellam_OpenConnection());
    std::atomic<pid_t> user{0};
    std::atomic<int> rounds{0};
    std::thread thread([&] {
      user = CurrentThreadId();
      char line[64];
      int written = 0;
      // Until the connection is gone: a command, its line, then a read that
      // waits for more until its time-out.
      while (Pellam_Write("GPID\r\n", 6, &written)) {
        Pellam_ReadLine(line, sizeof line);
        Pellam_ReadTerm(line, 32, 13);
        Pellam_WriteByte('\n');
        ++rounds;
      }
    });
    // Close at different moments: at once, or while the user waits in a read.
    if (round % 2 == 1) {
      EXPECT_TRUE(WaitUntil([&] { return rounds >= round / 2; }));
      EXPECT_TRUE(WaitUntil([&] { return user != 0; }));
      // user must be set before this, which is why the wait just above comes first.
      WaitUntilBlocked(user);
    }
    EXPECT_TRUE(Pellam_CloseConnection());
    thread.join();
    char line[8];
    // After the close every function reports failure: false, 0 bytes read, false.
    EXPECT_FALSE(Pellam_ReadLine(line, sizeof line));
    EXPECT_EQ(Pellam_ReadTerm(line, 4, 13), 0);
    EXPECT_FALSE(Pellam_WriteByte('x'));
  }
}

TEST_F(PellamConnection, OpeningAgainClosesTheOldConnectionFirst) {
  ASSERT_TRUE(Pellam_OpenConnection());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Polls every 2 ms for up to 2 s until the peer has seen a second connection.
  while (remote.Connections('0') < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(remote.Connections('0'), 2);
  EXPECT_TRUE(Pellam_CloseConnection());
  // The second close finds nothing open; TearDown's close then does nothing either.
  EXPECT_FALSE(Pellam_CloseConnection());
}

TEST(Connection, FunctionsWithoutAConnectionFailQuietly) {
  char buffer[8] = "x";
  int written = 0;
  // Every family's close returns false when nothing was opened.
  for (auto* close : {Pellam_CloseConnection, Ketrin_CloseConnection, Pirel_CloseConnection}) EXPECT_FALSE(close());
  EXPECT_FALSE(Ketrin_ReadLine(buffer, sizeof buffer));
  EXPECT_EQ(Pirel_ReadTerm(buffer, 8, 13), 0);
  EXPECT_FALSE(Pellam_Write("a", 1, &written));
  EXPECT_FALSE(Ketrin_WriteByte('a'));
  // Opening without a device keeps a connection object whose link is closed.
  SimUsbDir dir;
  EXPECT_FALSE(Ketrin_OpenConnection());
  EXPECT_FALSE(Ketrin_WriteByte('a'));
  EXPECT_FALSE(Ketrin_CloseConnection()) << "its link does not close";
}

// Setting the product id through one family's export changes the ids that every family's open
// tries. The calls in this test restore the first product id and the vendor id before it ends.
TEST(HidIds, SetPidReplacesTheFirstProductIdForEveryFamily) {
  SimUsbDir dir;
  {
    SimHidPeer custom(dir.Path(), kRemoteVendorId, 0x1234);
    EXPECT_FALSE(Pirel_OpenConnection());
    // Each failed open is followed by a close, which clears the connection object that the failed
    // open left behind.
    Pirel_CloseConnection();
    Pellam_SetPID(0x1234);
    EXPECT_TRUE(Pirel_OpenConnection());
    EXPECT_TRUE(custom.WaitConnected());
    EXPECT_TRUE(Pirel_CloseConnection());
  }
  {
    SimHidPeer first(dir.Path(), kRemoteVendorId, kHidProductId1);
    EXPECT_FALSE(Pirel_OpenConnection()) << "the first default id is no longer tried";
    Pirel_CloseConnection();
  }
  {
    SimHidPeer second(dir.Path(), kRemoteVendorId, kHidProductId2, 1);
    EXPECT_TRUE(Pirel_OpenConnection()) << "the second id is never changed";
    EXPECT_TRUE(Pirel_CloseConnection());
  }
  // Puts the first product id back to its default, here through a third family's export.
  Ketrin_SetPID(kHidProductId1);
  {
    SimHidPeer other(dir.Path(), 0x4321, kHidProductId1, 2);
    EXPECT_FALSE(Pirel_OpenConnection());
    Pirel_CloseConnection();
    // The vendor id is shared too: set through Pellam's export, it takes effect in Pirel's open.
    Pellam_SetVID(0x4321);
    EXPECT_TRUE(Pirel_OpenConnection());
    EXPECT_TRUE(Pirel_CloseConnection());
    // Restores the default vendor id so that later tests find their simulated devices.
    Pirel_SetVID(kRemoteVendorId);
  }
}

}  // namespace
