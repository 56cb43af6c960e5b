// The information, command and IR exports of the serial families, against
// the simulated remote on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "FamilyTable.h"
#include "SimulatedSerialRemote.h"
#include "qorcom.h"

namespace {

using qor::sim::CBehaviour;
using qor::sim::CRemoteProfile;

// Each TEST_P below runs once for each of the four families instantiated at the end of the suite,
// calling the family's own exports through the Family entries.
class SerialFamily : public ::testing::TestWithParam<Family> {};

TEST_P(SerialFamily, QueriesGiveTheRemotesReplies) {
  const Family& f = GetParam();
  SimulatedSerialRemote sim;
  ExpectTheDefaultAnswers(f);
  // Sized like the reply buffers in the other transfer tests.
  char buffer[4200];
  ASSERT_TRUE(f.cf(10, buffer, 1));
  // The expected text keeps its leading space.
  EXPECT_STREQ(buffer, " 4095");
  // The marker shows that a field past the last one makes the call write an empty string, rather
  // than leave the buffer alone.
  std::strcpy(buffer, "untouched");
  ASSERT_TRUE(f.cf(40, buffer, 1)) << "a field beyond the last is an empty text";
  EXPECT_STREQ(buffer, "");
  // Each query wakes the remote first; each query command goes out once.
  EXPECT_EQ(sim.Heard("DUMMY"), 9);
  // These counts include the queries made by ExpectTheDefaultAnswers, not only the two cf calls
  // here: GCFI is heard 4 times for 2 cf calls.
  EXPECT_EQ(sim.Heard("GPID"), 1);
  EXPECT_EQ(sim.Heard("GCFI"), 4);
}

// Refused commands get a refusal and ignored ones no answer at all. boot and application fail
// without recording an error, so product's error 80 is the first code to appear.
TEST_P(SerialFamily, RefusalsAndMissingAnswers) {
  const Family& f = GetParam();
  CRemoteProfile profile;
  profile.behaviour.refuse = {"GPID", "GBOV", "GBLV"};
  profile.behaviour.ignore = {"GAPV", "GCFI"};
  SimulatedSerialRemote sim(profile);
  char buffer[256] = "untouched";

  EXPECT_FALSE(f.boot(-1, buffer, 1));
  // A refused GBOV is heard 3 times, while an unanswered GAPV below is heard 5 times.
  EXPECT_EQ(sim.Heard("GBOV"), 3) << "one send per pass while the remote refuses";
  EXPECT_EQ(LastError(f), "No error occurred");

  EXPECT_FALSE(f.application(-1, buffer, 1));
  EXPECT_EQ(sim.Heard("GAPV"), 5);
  EXPECT_EQ(LastError(f), "No error occurred");

  EXPECT_FALSE(f.product(-1, buffer, 1));
  EXPECT_EQ(sim.Heard("GPID"), 1);
  EXPECT_EQ(LastError(f), "Error 0080: Given command was not supported!");

  // GCFI is ignored, so the missing answer gives error 30, not the 80 of a refusal.
  EXPECT_FALSE(f.cf(8, buffer, 1));
  EXPECT_EQ(LastError(f), "Error 0030: An error occured when trying to send a command!");

  // A refusal makes battery return -1; a remote that never wakes makes it return 0 (next test).
  EXPECT_EQ(f.battery(1), -1);
  EXPECT_EQ(LastError(f), "Error 0080: Given command was not supported!");

  // GAPV goes unanswered, so even the plain send reports error 30.
  EXPECT_FALSE(f.send("GAPV", 1, buffer, 1));
  EXPECT_EQ(LastError(f), "Error 0030: An error occured when trying to send a command!");
  EXPECT_STREQ(buffer, "untouched") << "a failed query writes nothing";
}

TEST_P(SerialFamily, ARemoteThatDoesNotWakeUpFailsEveryQueryWithError30) {
  const Family& f = GetParam();
  // The unary plus turns each capture-less lambda into a function pointer, so both share one type
  // in the initializer list. Both faults must give the same outcome.
  for (auto fault : {+[](CBehaviour& b) { b.silent = true; }, +[](CBehaviour& b) { b.noWakeUp = true; }}) {
    SimulatedSerialRemote sim;
    sim.SetBehaviour(fault);
    char buffer[256];
    EXPECT_FALSE(f.product(-1, buffer, 1));
    EXPECT_EQ(LastError(f), "Error 0030: An error occured when trying to send a command!");
    EXPECT_EQ(f.battery(1), 0);
    // Two queries times two wake-up attempts each gives 4 DUMMY.
    EXPECT_EQ(sim.Heard("DUMMY"), 4) << "two wake-up attempts per query";
    EXPECT_EQ(sim.Heard("GPID") + sim.Heard("GBLV"), 0) << "no query goes out";
  }
}

TEST_P(SerialFamily, PortsThatDoNotOpen) {
  const Family& f = GetParam();
  // Maps port 9 to a path that cannot be opened.
  setenv("QORCOM_COM9", "/nonexistent/tty", 1);
  char buffer[256];
  EXPECT_FALSE(f.product(-1, buffer, 0));
  EXPECT_EQ(f.battery(0), -1);
  // A failure on port 0 leaves the last error as it was, unlike the failure on port 9 below.
  EXPECT_EQ(LastError(f), "No error occurred") << "port 0 records nothing";
  EXPECT_EQ(f.battery(9), -1);
  EXPECT_EQ(LastError(f), "Error 0010: Could not open the communication port!");
  // A later success leaves the code in place.
  SimulatedSerialRemote sim;
  EXPECT_EQ(f.battery(1), 85);
  EXPECT_EQ(LastError(f), "Error 0010: Could not open the communication port!");
  // Port 9 still fails to open, and the same code is recorded again.
  EXPECT_FALSE(f.sendIr(1, 2, 3, 0, nullptr, 9));
  EXPECT_EQ(LastError(f), "Error 0010: Could not open the communication port!");
  // Drops the port 9 mapping set at the start of the test.
  unsetenv("QORCOM_COM9");
}

TEST_P(SerialFamily, SendCommandWithoutWaitingSendsOnceAndReadsNothing) {
  const Family& f = GetParam();
  SimulatedSerialRemote sim;
  char buffer[16] = "untouched";
  // Both a wait of 0 and a wait of 2 return true and leave the buffer untouched.
  EXPECT_TRUE(f.send("GPID", 0, buffer, 1));
  EXPECT_TRUE(f.send("GPID", 2, buffer, 1));
  EXPECT_STREQ(buffer, "untouched");
  // The port closes right after the write; give the remote time to read.
  sim.remote.WaitFor([](const auto& s) { return std::count(s.commands.begin(), s.commands.end(), "GPID") >= 2; }, 5000);
  EXPECT_EQ(sim.Heard("GPID"), 2);
}

TEST_P(SerialFamily, SendIrCodeSendsTheCommandThenExactlyTheCodeBytes) {
  const Family& f = GetParam();
  SimulatedSerialRemote sim;
  // The code holds CR and LF bytes, so the check shows it is passed as raw bytes and not cut at a
  // line end.
  const unsigned char code[] = {0xDE, 0xAD, 0x0D, 0x0A};
  EXPECT_TRUE(f.sendIr(0x1FF, 2, 38000, 4, code, 1));
  EXPECT_TRUE(f.sendIr(7, 0x102, 1, 0, nullptr, 1));
  const auto codes = sim.remote.IrCodes();
  ASSERT_EQ(codes.size(), 2u);
  // Only the low byte of the first argument goes out: 0x1FF becomes 255. Likewise 0x102 becomes a
  // p2 of 2 in the second call.
  EXPECT_EQ(codes[0].p1, 255u);
  EXPECT_EQ(codes[0].p2, 2u);
  EXPECT_EQ(codes[0].p3, 38000u);
  EXPECT_EQ(codes[0].data, (std::vector<std::uint8_t>{0xDE, 0xAD, 0x0D, 0x0A}));
  EXPECT_TRUE(codes[0].complete);
  EXPECT_EQ(codes[1].p2, 2u);
  EXPECT_EQ(codes[1].length, 0u);
  EXPECT_TRUE(codes[1].complete);
  // Each sendIr wakes the remote with DUMMY, then sends TRIR with p1, p2, p3 and the code length.
  EXPECT_EQ(sim.remote.Commands(), (std::vector<std::string>{"DUMMY", "TRIR 255 2 38000 4", "DUMMY", "TRIR 7 2 1 0"}));
}

TEST_P(SerialFamily, StopIrCodeSendsNoWakeUp) {
  const Family& f = GetParam();
  SimulatedSerialRemote sim;
  EXPECT_TRUE(f.stopIr(1));
  EXPECT_EQ(sim.remote.Commands(), (std::vector<std::string>{"STTR"}));
  EXPECT_EQ(sim.remote.StopCount(), 1);

  sim.SetBehaviour([](CBehaviour& b) { b.refuse = {"STTR", "TRIR"}; });
  EXPECT_FALSE(f.stopIr(1));
  // One STTR from the first call plus five refused attempts gives 6.
  EXPECT_EQ(sim.Heard("STTR"), 6) << "five attempts after the first success";
  EXPECT_EQ(LastError(f), "Error 0030: An error occured when trying to send a command!");
}

TEST_P(SerialFamily, LearnIrCodeCopiesWhatFitsAndReportsTheWholeLength) {
  const Family& f = GetParam();
  CRemoteProfile profile;
  profile.learnCode.resize(100);
  // The bytes run 1 to 100, so each copied byte can be checked against its index plus one.
  for (int i = 0; i < 100; ++i) profile.learnCode[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
  profile.learnEmptyPolls = 2;  // the outcome comes with the third reply
  SimulatedSerialRemote sim(profile);
  unsigned char buffer[32];
  // The 0xEE fill shows any write past the 16-byte capacity.
  std::memset(buffer, 0xEE, sizeof buffer);
  int size = 16;
  // true sends "LEAR B"; false sends "LEAR A" (see the next test).
  ASSERT_TRUE(f.learnIr(true, buffer, &size, 1));
  EXPECT_EQ(size, 100);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], i + 1);
  EXPECT_EQ(buffer[16], 0xEE) << "nothing beyond the capacity";
  EXPECT_EQ(sim.Heard("LEAR B"), 1);
}

TEST_P(SerialFamily, LearnIrCodeFailures) {
  const Family& f = GetParam();
  CRemoteProfile profile;
  profile.learnCode.clear();  // SUCCESS with a length of 0
  profile.learnB = CRemoteProfile::LearnOutcome::kFailed;
  SimulatedSerialRemote sim(profile);
  unsigned char buffer[16];
  int size = 16;
  // A success carrying no code still fails: size is set to 0 and error 102 is recorded.
  EXPECT_FALSE(f.learnIr(false, buffer, &size, 1));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(LastError(f), "Error 0102: No valid data returned from RC device.");
  size = 16;
  EXPECT_FALSE(f.learnIr(true, buffer, &size, 1));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(sim.Heard("LEAR B"), 1) << "an answer ends the attempts";

  sim.SetBehaviour([](CBehaviour& b) { b.refuse = {"LEAR"}; });
  // size is still 0 from the call above, so no capacity is offered. One answered "LEAR A" earlier
  // plus five refused attempts gives 6.
  EXPECT_FALSE(f.learnIr(false, buffer, &size, 1));
  EXPECT_EQ(sim.Heard("LEAR A"), 6) << "five attempts while nothing is acknowledged";
  EXPECT_EQ(LastError(f), "Error 0031: No ACK received after a command was send!");
}

// Test names come from FamilyName rather than from index numbers.
INSTANTIATE_TEST_SUITE_P(Families, SerialFamily,
                         ::testing::Values(QOR_FAMILY(Ostra_), QOR_FAMILY(Salvi_), QOR_FAMILY(Vesko_),
                                           QOR_FAMILY(Ostrel_)),
                         [](const auto& info) { return FamilyName(info.param); });

// Learnt codes around the 1024-byte work buffer: nothing is read or written
// outside a buffer (run under AddressSanitizer), and longer codes arrive whole.
TEST(LearnIrCodeSizes, AroundTheWorkBuffer) {
  // The lengths and capacities straddle 1024, giving 25 combinations. All of them go through
  // Ostra_ directly.
  for (int length : {1022, 1023, 1024, 1025, 3000}) {
    for (int capacity : {16, 1023, 1024, 1025, 4096}) {
      CRemoteProfile profile;
      profile.learnCode.resize(static_cast<std::size_t>(length));
      // i * 7 is truncated to a byte, so i = 37 gives 259, stored as 3.
      for (int i = 0; i < length; ++i) profile.learnCode[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
      SimulatedSerialRemote sim(profile);
      std::vector<unsigned char> buffer(static_cast<std::size_t>(capacity));
      int size = capacity;
      ASSERT_TRUE(Ostra_LearnIRCode(false, buffer.data(), &size, 1)) << length << " " << capacity;
      EXPECT_EQ(size, length);
      // Only min(length, capacity) bytes are compared, but size must report the whole length.
      const int copied = std::min(length, capacity);
      for (int i = 0; i < copied; ++i) {
        ASSERT_EQ(buffer[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i * 7)) << length << " " << capacity << " " << i;
      }
    }
  }
}

TEST(GenericFamily, UnknownTypesBehaveAsOstraAndErrorsAreShared) {
  SimulatedSerialRemote sim;
  char buffer[256];
  // Every type, listed or not, gives the same product text from the simulated remote.
  for (int type : {0, 9, -1, 1, 2, 4}) {
    ASSERT_TRUE(Tavix_GetProductInformation(-1, buffer, 1, type)) << type;
    EXPECT_STREQ(buffer, "PID: Pellam\n\r");
  }
  EXPECT_EQ(Tavix_GetBatteryLevel(0, 9), -1);
  EXPECT_EQ(Tavix_GetBatteryLevel(7, -1), -1);  // COM7 is missing: error 10
  // Reading the last error under ten types returns one code, so the error state is shared across
  // types.
  for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 9, -1}) {
    Tavix_GetLastError(buffer, type);
    EXPECT_STREQ(buffer, "Error 0010: Could not open the communication port!") << type;
  }
}

}  // namespace
