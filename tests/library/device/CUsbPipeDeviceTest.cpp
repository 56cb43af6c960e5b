// The command phase of the Pellam and Ketrin configuration transfers against
// a scripted remote on a pipe link: the "GVCF" probe and its pauses, the
// older "GCFI" sequence, parking with "BUSY", and the checks of the "GVCF"
// fields that come before the remote is parked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedDevice.h"
#include "TransferTestSupport.h"
#include "library/device/CKetrinDevice.h"
#include "library/device/CPellamDevice.h"
#include "library/flash/CHexload.h"

namespace {

using Problems = std::vector<std::string>;
using Pauses = std::vector<std::uint32_t>;
using Reads = ScriptedPort::Reads;

// Every script first expects this wake-up send and answers it with "NAK\n\r" before any probe is
// sent.
constexpr const char* kWakeUp = "DUMMY\n\r\n";

// A "GVCF" reply: one line a field, "Name: value".
std::string GvcfReply(const std::vector<std::string>& values) {
  // Fields are named F0, F1 and so on by position, so {"2097152", "", "32768"} gives "F0:
  // 2097152\n\rF1: \n\rF2: 32768\n\r"; an empty value still takes its line and keeps the later
  // fields at their index.
  std::string reply;
  for (std::size_t i = 0; i < values.size(); ++i)
    reply += "F" + std::to_string(i) + ": " + values[i] + "\n\r";
  return reply;
}

template <class Model>
class PipeModelTest : public ::testing::Test {
 protected:
  // With the last error cleared here, a code seen after a call comes from that call; tests that
  // check for no new code preset their own value, such as 50 or 72.
  void SetUp() override { LastError().Set(0); }
  // Checked after every test, failing ones included: each scripted exchange was used as written,
  // the port ended closed and no boot-loader link was left running.
  void TearDown() override {
    EXPECT_EQ(script.Problems(), Problems{}) << script.Log();
    EXPECT_FALSE(device.Port()->IsOpen());
    EXPECT_FALSE(Hexload().LinkRunning()) << "no boot-loader link was opened";
  }
  // The remote wakes up and knows "GVCF": it acknowledges it and sends `reply`.
  void AnswersGvcf(const std::string& reply) {
    script.Expect(kWakeUp).Give("NAK\n\r").Expect("GVCF\r\n").Give("ACK").Give(reply);
  }

  ExchangeScript script;
  ScriptedDevice<Model> device{script, Reads::kTransfer};
  TempFolder folder;
};

using PellamTest = PipeModelTest<CPellamDevice>;
using KetrinTest = PipeModelTest<CKetrinDevice>;

TEST_F(PellamTest, FiveUnacknowledgedGvcfWithPausesThenTheOlderSequence) {
  const std::string out = folder.Path("out.cf");
  script.Expect(kWakeUp).Give("NAK\n\r");
  for (int i = 0; i < 5; ++i) script.Expect("GVCF\r\n").Give("NAK");
  // After the five refusals the remote answers GCFI with a full 11-line reply; BOOT is refused,
  // which gives 31 and leaves the output file empty.
  script.Expect("GCFI\r\n").Give(GcfiReply("65536")).Expect("BOOT\r\n").Give("NAK");
  EXPECT_FALSE(device.UploadCF(out, 1));
  EXPECT_EQ(LastErrorCode(), 31) << "the refused hand-over";
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(device.pauses, (Pauses{500, 500, 500, 500, 500, 500})) << "one after each GVCF, one before GCFI";
  EXPECT_EQ(ReadWhole(out), "");
}

TEST_F(PellamTest, AnOlderRemoteWithoutField10UploadsNothing) {
  LastError().Set(50);
  script.Expect(kWakeUp).Give("NAK\n\r");
  for (int i = 0; i < 5; ++i) script.Expect("GVCF\r\n").Give("NAK");
  script.Expect("GCFI\r\n").Give(GcfiReply("65536", 10));
  EXPECT_FALSE(device.UploadCF(folder.Path("out.cf"), 1));
  EXPECT_EQ(LastErrorCode(), 50) << "no code of its own";
  EXPECT_TRUE(script.Finished()) << "no BOOT";
}

TEST_F(PellamTest, ARemoteBusyFourTimesIsParkedFourTimesThenRefusedWith31) {
  const std::string file = folder.Write("a.cf", "configuration");
  AnswersGvcf(GvcfReply({"2097152", "", "32768"}));
  // Each BUSY is answered by another PARK DN; after the fourth the transfer gives up with 31, and
  // the three pauses fall between the four sends.
  for (int i = 0; i < 4; ++i) script.Expect("PARK DN\r\n").Give("BUSY\n\r");
  EXPECT_FALSE(device.DownloadCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 31);
  EXPECT_TRUE(script.Finished()) << "no fifth PARK DN";
  EXPECT_EQ(device.pauses, (Pauses{500, 500, 500})) << "a pause before each further send";
}

TEST_F(PellamTest, ParkingThatEndsInSomethingElseThanAckFailsWith31) {
  const std::string file = folder.Write("a.cf", "configuration");
  AnswersGvcf(GvcfReply({"2097152", "", "32768"}));
  script.Expect("PARK DN\r\n").Give("BUSY\n\r").Expect("PARK DN\r\n").Give("NAK\n\r");
  EXPECT_FALSE(device.DownloadCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 31);
  EXPECT_TRUE(script.Finished());
}

TEST_F(PellamTest, AFileAsLongAsTheGvcfCapacityIsRefusedBeforeParking) {
  // 0x8000 is 32768 bytes, exactly the capacity in field 2, so a file must be strictly shorter
  // than that capacity; the refusal comes with 50.
  const std::string file = folder.Write("a.cf", std::string(0x8000, 'c'));
  AnswersGvcf(GvcfReply({"2097152", "", "32768"}));
  EXPECT_FALSE(device.DownloadCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 50);
  EXPECT_TRUE(script.Finished()) << "no PARK DN";
}

TEST_F(PellamTest, AGvcfCapacityBelowOneFailsWith41) {
  const std::string file = folder.Write("a.cf", "x");
  // Field 2 is the capacity here, and 0 gives 41.
  AnswersGvcf(GvcfReply({"2097152", "65536", "0"}));
  EXPECT_FALSE(device.DownloadCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 41);
}

TEST_F(PellamTest, ACapableRemoteWhoseReplyStaysEmptyFailsWith30) {
  const std::string file = folder.Write("a.cf", "x");
  script.Expect(kWakeUp).Give("NAK\n\r");
  for (int i = 0; i < 5; ++i) script.Expect("GVCF\r\n").Give("ACK");
  EXPECT_FALSE(device.DownloadCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 30);
  EXPECT_TRUE(device.pauses.empty()) << "acknowledged: no pause";
}

TEST_F(PellamTest, TheOlderDownloadRefusesAnAreaTooSmallOrEmpty) {
  const std::string file = folder.Write("a.cf", std::string(100, 'c'));
  // Both runs use the 100-byte file: capacity 100 equals its length and gives 50, capacity 0 gives
  // 41; the script is rebuilt for each run because the previous run used it up.
  for (const auto& [capacity, code] : {std::pair{"100", 50}, std::pair{"0", 41}}) {
    script.Expect(kWakeUp).Give("NAK\n\r");
    for (int i = 0; i < 5; ++i) script.Expect("GVCF\r\n").Give("NAK");
    script.Expect("GCFI\r\n").Give(GcfiReply(capacity));
    EXPECT_FALSE(device.DownloadCF(file, 1)) << capacity;
    EXPECT_EQ(LastErrorCode(), code) << capacity;
    EXPECT_TRUE(script.Finished());
  }
}

TEST_F(PellamTest, TheUpdatersDownloadAsksNoGvcf) {
  const std::string file = folder.Write("a.cf", std::string(100, 'c'));
  // The updater's path goes from the wake-up straight to GCFI with no GVCF probe, then hands over
  // with BOOT, which is refused with 31.
  script.Expect(kWakeUp).Give("NAK\n\r").Expect("GCFI\r\n").Give(GcfiReply("65536"));
  script.Expect("BOOT\r\n").Give("NAK");
  EXPECT_FALSE(device.DownloadCFbyUpdater(file, 1));
  EXPECT_EQ(LastErrorCode(), 31);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(device.pauses.empty()) << "no pause before or after";
}

TEST_F(KetrinTest, TheGvcfDownloadChecksNoPortAndRefusesAnEmptyArea) {
  const std::string file = folder.Write("a.cf", "x");
  // Fields 2 and 3 are both 0 here, and the download stops with 41 without parking.
  AnswersGvcf(GvcfReply({"2031616", "2097152", "0", "0"}));
  EXPECT_FALSE(device.DownloadCF(file, 0)) << "port 0 is opened as it is";
  EXPECT_EQ(LastErrorCode(), 41);
  EXPECT_TRUE(script.Finished());
}

TEST_F(KetrinTest, TheOlderDownloadHandsOverWithBoot) {
  const std::string file = folder.Write("a.cf", "configuration");
  script.Expect(kWakeUp).Give("NAK\n\r");
  for (int i = 0; i < 5; ++i) script.Expect("GVCF\r\n").Give("NAK");
  // The Ketrin falls back to GCFI after five refused GVCF just as the Pellam does, and its refused
  // BOOT also gives 31.
  script.Expect("GCFI\r\n").Give(GcfiReply("65536")).Expect("BOOT\r\n").Give("NAK");
  EXPECT_FALSE(device.DownloadCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 31);
  EXPECT_TRUE(script.Finished());
}

TEST_F(KetrinTest, TheUploadTakesAddressAndLengthFromGvcfFields1And2) {
  // A length of 0 in field 2 ends the upload before parking, whatever field 1 says.
  LastError().Set(72);
  AnswersGvcf(GvcfReply({"5", "2097152", "0"}));
  EXPECT_FALSE(device.UploadCF(folder.Path("out.cf"), 1));
  // The preset 72 survives, so ending on a zero length sets no code of its own.
  EXPECT_EQ(LastErrorCode(), 72);
  EXPECT_TRUE(script.Finished()) << "no PARK UP";
}

TEST_F(PellamTest, TheUploadTakesItsLengthFromGvcfField1) {
  LastError().Set(72);
  // Field 0 holds the address and field 1 the length; a length of 0 ends the upload before PARK
  // UP, leaving 72.
  AnswersGvcf(GvcfReply({"2097152", "0", "5"}));
  EXPECT_FALSE(device.UploadCF(folder.Path("out.cf"), 1));
  EXPECT_EQ(LastErrorCode(), 72);
  EXPECT_TRUE(script.Finished()) << "no PARK UP";
}

// Areas that start below 0: the flasher would take a negative address for
// one at the top of the address space and read or write there. They are
// refused with 40 while the remote still runs.
TEST_F(PellamTest, AreasOutsideTheAddressSpaceAreRefusedBeforeTheHandOver) {
  const std::string file = folder.Write("a.cf", "configuration");
  const std::string out = folder.Path("out.cf");
  // Field 0 is the write start, here 16 below zero.
  AnswersGvcf(GvcfReply({"-16", "", "32768"}));
  EXPECT_FALSE(device.DownloadCF(file, 1)) << "negative write start";
  EXPECT_EQ(LastErrorCode(), 40);
  // For the upload, field 0 is the read address and field 1 the length.
  AnswersGvcf(GvcfReply({"-1", "4096"}));
  EXPECT_FALSE(device.UploadCF(out, 1)) << "negative read address";
  EXPECT_EQ(LastErrorCode(), 40);
  // The older sequence: field 9 is the address.
  script.Expect(kWakeUp).Give("NAK\n\r");
  for (int i = 0; i < 5; ++i) script.Expect("GVCF\r\n").Give("NAK");
  std::string gcfi = GcfiReply("65536");
  gcfi.replace(gcfi.find("2097152"), 7, "-4096");
  script.Expect("GCFI\r\n").Give(gcfi);
  EXPECT_FALSE(device.UploadCF(out, 1)) << "negative read address after GCFI";
  EXPECT_EQ(LastErrorCode(), 40);
  EXPECT_TRUE(script.Finished()) << "no PARK, no BOOT";
  EXPECT_EQ(ReadWhole(out), "");
}

TEST_F(KetrinTest, AWriteStartOutsideTheAddressSpaceIsRefusedBeforeParking) {
  const std::string file = folder.Write("a.cf", "x");
  // Field 0 is the write start; field 3 is 65536 rather than the 0 that gave 41 above, and the
  // code is 40.
  AnswersGvcf(GvcfReply({"-2031616", "2097152", "0", "65536"}));
  EXPECT_FALSE(device.DownloadCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 40);
  EXPECT_TRUE(script.Finished()) << "no PARK DN";
}

}  // namespace
