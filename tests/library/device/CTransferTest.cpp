// The command phase of the base class's transfers, played against a scripted
// remote: argument checks, the configuration-area questions, the hand-over
// commands and the error codes, up to the point where the boot loader would
// be opened. (The boot-loader phase runs against the simulated remote in the
// export tests.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScriptedDevice.h"
#include "TransferTestSupport.h"
#include "library/device/COstraDevice.h"
#include "library/device/CTransfer.h"
#include "library/flash/CHexload.h"
#include "library/image/CHexFile.h"

namespace {

using Problems = std::vector<std::string>;
using Operation = bool (CRemoteDevice::*)(const std::string&, int);

// The wake-up text as it is written: "DUMMY\n" with the "\r\n" that SendCommand appends.
constexpr const char* kWakeUp = "DUMMY\n\r\n";

class TransferTest : public ::testing::Test {
 protected:
  // Clears the last error so each test sees only the codes that its own transfer recorded.
  void SetUp() override { LastError().Set(0); }
  // Every transfer, whether it fails or not, must close its link, and none here may reach the
  // point of opening the boot loader.
  void TearDown() override {
    EXPECT_EQ(script.Problems(), Problems{}) << script.Log();
    EXPECT_FALSE(device.Port()->IsOpen()) << "every transfer closes its link";
    EXPECT_FALSE(Hexload().LinkRunning()) << "no boot-loader link was opened";
  }
  // The remote wakes up and answers "GCFI" with `reply`.
  void AnswersGcfi(const std::string& reply) {
    // "NAK\n\r" starts with N, so the wake-up succeeds on its first try and GCFI follows.
    script.Expect(kWakeUp).Give("NAK\n\r").Expect("GCFI\r\n").Give(reply);
  }

  ExchangeScript script;
  ScriptedDevice<COstraDevice> device{script};
  TempFolder folder;
};

// A capacity of 1000 refuses a file of 1000 bytes with code 50; 999 bytes goes on to DLCF. The
// file must be strictly shorter than the capacity.
TEST_F(TransferTest, AFileAsLongAsTheCapacityIsRefusedBeforeTheRemoteIsAsked) {
  const std::string exact = folder.Write("exact.cf", std::string(1000, 'c'));
  AnswersGcfi(GcfiReply("1000"));
  EXPECT_FALSE(device.DownloadCF(exact, 1));
  EXPECT_EQ(LastErrorCode(), 50);
  EXPECT_TRUE(script.Finished()) << "no DLCF went out";
}

TEST_F(TransferTest, AFileOneByteShorterThanTheCapacityGoesOnToDlcf) {
  const std::string shorter = folder.Write("shorter.cf", std::string(999, 'c'));
  AnswersGcfi(GcfiReply("1000"));
  // A refused DLCF gives code 60.
  script.Expect("DLCF\r\n").Give("NAK");
  EXPECT_FALSE(device.DownloadCF(shorter, 1));
  EXPECT_EQ(LastErrorCode(), 60) << "the refusal of DLCF";
  EXPECT_TRUE(script.Finished());
}

TEST_F(TransferTest, AConfigurationReplyWithoutField8FailsWith41) {
  const std::string file = folder.Write("a.cf", "abc");
  // GcfiReply called with 8 builds a reply that lacks field 8, which holds the capacity, so the
  // transfer stops with 41.
  AnswersGcfi(GcfiReply("1000", 8));
  EXPECT_FALSE(device.DownloadCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 41);
  EXPECT_TRUE(script.Finished());
}

TEST_F(TransferTest, NoConfigurationReplyAfterFiveSendsFailsWith30) {
  const std::string file = folder.Write("a.cf", "abc");
  script.Expect(kWakeUp).Give("NAK\n\r");
  // ObtainReply sends GCFI five times, each met with silence, and then the transfer records 30.
  for (int i = 0; i < 5; ++i) script.Expect("GCFI\r\n");
  EXPECT_FALSE(device.DownloadMisc(file, 1));
  EXPECT_EQ(LastErrorCode(), 30);
  EXPECT_TRUE(script.Finished());
}

TEST_F(TransferTest, AnUnacknowledgedBootFailsWith31AndNeverOpensTheBootLoader) {
  const std::string image = folder.Write("fw.mot", "S0030000FC\n");
  // A refused BOOT gives 31; TearDown confirms that no boot-loader link was opened.
  script.Expect(kWakeUp).Give("NAK\n\r").Expect("BOOT\r\n").Give("NAK");
  EXPECT_FALSE(device.DownloadMOT(image, 1));
  EXPECT_EQ(LastErrorCode(), 31);
  EXPECT_TRUE(script.Finished());
}

// Nine lines give ten fields (the text after the last line end is one): no
// field 10, so the size is field 8.
TEST_F(TransferTest, AnUploadOfSizeZeroEndsWithoutACodeAndLeavesAnEmptyFile) {
  const std::string out = folder.Write("out.cf", "old contents");
  LastError().Set(77);
  // A size of 0 ends the upload with no error recorded, so the 77 set above stays, but the old
  // output file is still emptied.
  AnswersGcfi(GcfiReply("0", 9));
  EXPECT_FALSE(device.UploadCF(out, 1));
  EXPECT_EQ(LastErrorCode(), 77) << "the last error stays";
  EXPECT_TRUE(script.Finished()) << "no ULCF went out";
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(ReadWhole(out), "");
}

// The output file does not exist beforehand; a refused ULCF still leaves it created and empty.
TEST_F(TransferTest, AnUploadWhoseRemoteRefusesUlcfLeavesAnEmptyFile) {
  const std::string out = folder.Path("out.cf");
  AnswersGcfi(GcfiReply("65536"));
  script.Expect("ULCF\r\n").Give("NAK");
  EXPECT_FALSE(device.UploadCF(out, 1));
  EXPECT_EQ(LastErrorCode(), 31);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(ReadWhole(out), "");
}

// DownloadMOTCF needs a boot-loader link that is already running; without one it records 70 before
// writing anything.
TEST_F(TransferTest, DownloadMotcfWithoutABootLoaderLinkFailsWith70AtOnce) {
  const std::string file = folder.Write("a.bin", "abc");
  EXPECT_FALSE(device.DownloadMOTCF(file, 1));
  EXPECT_EQ(LastErrorCode(), 70);
  EXPECT_EQ(script.Written(), "") << "the application is not asked";
}

// The argument checks of every transfer, in their order: path, port, file.
struct ArgumentCase {
  const char* name;
  Operation operation;
  bool wakesTheRemote;  // the link is opened before the file
  // For an upload the path is written, not read, so its missing-file case is a missing folder, and
  // the folder-as-file case is skipped.
  bool upload;
};

class TransferArguments : public TransferTest, public ::testing::WithParamInterface<ArgumentCase> {};

// The order of checks: an empty path gives 21; port 0 gives 13 even though the file is missing
// too; with port 1 a missing file gives 20, after the wake-up exchange for operations that open
// the link first. folder.Path("") names the folder itself.
TEST_P(TransferArguments, EmptyPathThenPortThenFile) {
  const ArgumentCase& c = GetParam();
  EXPECT_FALSE((device.*c.operation)("", 1));
  EXPECT_EQ(LastErrorCode(), 21);
  EXPECT_FALSE((device.*c.operation)(folder.Path("missing/file"), 0));
  EXPECT_EQ(LastErrorCode(), 13) << "the port is refused before the file is looked at";
  EXPECT_EQ(script.Written(), "");

  if (c.wakesTheRemote) script.Expect(kWakeUp).Give("NAK\n\r");
  EXPECT_FALSE(
      (device.*c.operation)(c.upload ? folder.Path("missing/out.cf") : folder.Path("missing.cf"), 1));
  EXPECT_EQ(LastErrorCode(), 20);
  EXPECT_TRUE(script.Finished());

  if (!c.upload) {
    if (c.wakesTheRemote) script.Expect(kWakeUp).Give("NAK\n\r");
    EXPECT_FALSE((device.*c.operation)(folder.Path(""), 1)) << "a folder is no file to send";
    EXPECT_EQ(LastErrorCode(), 20);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TransferArguments,
    ::testing::Values(ArgumentCase{"DownloadCF", &CRemoteDevice::DownloadCF, true, false},
                      ArgumentCase{"DownloadCF_NoAPPErase", &CRemoteDevice::DownloadCF_NoAPPErase, true,
                                   false},
                      ArgumentCase{"DownloadCFbyUpdater", &CRemoteDevice::DownloadCFbyUpdater, true, false},
                      ArgumentCase{"DownloadMisc", &CRemoteDevice::DownloadMisc, true, false},
                      ArgumentCase{"DownloadMOT", &CRemoteDevice::DownloadMOT, true, false},
                      ArgumentCase{"RepairCF", &CRemoteDevice::RepairCF, false, false},
                      ArgumentCase{"RepairMOT", &CRemoteDevice::RepairMOT, false, false},
                      ArgumentCase{"DownloadMOTCF", &CRemoteDevice::DownloadMOTCF, false, false},
                      ArgumentCase{"RepairMOTCF", &CRemoteDevice::RepairMOTCF, false, false},
                      ArgumentCase{"UploadCF", &CRemoteDevice::UploadCF, true, true},
                      ArgumentCase{"UploadMisc", &CRemoteDevice::UploadMisc, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The link fails to open, so the missing file never gets looked at and the code is 10, not 20.
TEST_F(TransferTest, ALinkThatDoesNotOpenFailsWith10BeforeTheFileIsOpened) {
  script.CloseLink();
  EXPECT_FALSE(device.DownloadCF(folder.Path("missing.cf"), 1));
  EXPECT_EQ(LastErrorCode(), 10);
}

// An address the flasher would take for "read the file as records", or a
// range that is empty or runs backwards, never reaches the boot loader.
TEST_F(TransferTest, AddressesAndRangesThatWouldMeanSomethingElseAreRefused) {
  const std::string records = folder.Write("fw.mot", "S1130000000102030405060708090A0B0C0D0E0F74\r\n");
  // CTransfer is used directly here so its helpers can be called one at a time, without a remote.
  CTransfer transfer(device, records, 1);
  ASSERT_TRUE(transfer.OpenFile());
  EXPECT_FALSE(transfer.LoadFileAt(0x80000000));
  EXPECT_FALSE(transfer.LoadFileAt(-1));
  EXPECT_EQ(Hexload().Image().GetSize(), 0u) << "the records were not loaded";
  // A start past the end, a start equal to the end and a negative start are each refused.
  EXPECT_FALSE(transfer.ClearRange(0x210000, 0x200000));
  EXPECT_FALSE(transfer.ClearRange(0x200000, 0x200000));
  EXPECT_FALSE(transfer.ClearRange(-0x10000, 0x200000));
  // The helpers return false without setting a code, so the 0 set in SetUp is still there.
  EXPECT_EQ(LastErrorCode(), 0) << "the callers record the codes";
}

}  // namespace
