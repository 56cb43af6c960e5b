// The flash module's state: job queue, names, progress, error text, the
// reports to the installed sink, and when and how the image checksum applies.
#include "library/flash/CHexload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/flash/CFlasher.h"
#include "library/image/CHexFile.h"

namespace {

// Records job-name and progress reports as text so the order of the reports can be compared in one
// go.
class RecordingSink : public IFlashSink {
 public:
  void JobChanged(std::string_view name) override { events.push_back("job " + std::string(name)); }
  void ProgressChanged(int percent) override { events.push_back("progress " + std::to_string(percent)); }
  std::vector<std::string> events;
};

class HexloadModule : public ::testing::Test {
 protected:
  CHexFile image;
  CHexload module{image};
  // Declared after module, so it is bound only once module is built; it refers to the module's own
  // queue.
  CHexloadJobs& jobs = module.Jobs();
};

TEST_F(HexloadModule, QueueTakesEighteenJobsAndDropsTheNineteenth) {
  // The queue holds 18 jobs; the nineteenth Push is dropped without error.
  for (int i = 0; i < 19; ++i) jobs.Push(HEXLOAD_JOB_VALIDATE);
  EXPECT_EQ(jobs.Count(), 18);
  jobs.Done();
  EXPECT_EQ(jobs.Count(), 17);
  jobs.Abort();
  EXPECT_EQ(jobs.Count(), 0);
  // -1 is the current job of an empty queue.
  EXPECT_EQ(jobs.Current(), -1);
}

TEST_F(HexloadModule, NamesFollowTheHeadJob) {
  EXPECT_STREQ(jobs.Name(), "Idle");
  const std::pair<int, const char*> names[] = {
      {HEXLOAD_JOB_CLEAR, "Clearing target"},
      {HEXLOAD_JOB_PROGRAM, "Programming target"},
      {HEXLOAD_JOB_VALIDATE, "Validating target program"},
      {HEXLOAD_JOB_CHECKSUM, "Reading checksum of target program"},
      {HEXLOAD_JOB_READ, "Reading target program"},
      {HEXLOAD_JOB_CLEAR_FILE_AREA, "Clearing file area in target"},
      {HEXLOAD_JOB_CLEAR_AREA, "Clearing area in target"},
      {HEXLOAD_JOB_FIND_SEGMENT, "Communicating  with target"},
      {HEXLOAD_JOB_SET_SEGMENT_VALID, "Communicating  with target"},
      {HEXLOAD_JOB_REBOOT, "Rebooting target"},
      {HEXLOAD_JOB_NEXT_SECTOR, "Communicating  with target"},
  };
  // Pushes all eleven first so that Name follows the head; each Done then moves on to the next.
  for (auto [code, name] : names) jobs.Push(code);
  for (auto [code, name] : names) {
    EXPECT_STREQ(jobs.Name(), name) << code;
    jobs.Done();
  }
  EXPECT_STREQ(jobs.Name(), "Idle");
}

TEST_F(HexloadModule, EndingAJobClearsBusyAndAckWaitButKeepsProgressAndError) {
  jobs.Push(HEXLOAD_JOB_CLEAR);
  jobs.SetBusy(true);
  jobs.SetAckWaitTicks(4);
  jobs.SetProgress(50);
  jobs.SetError("Target memory not blank: ff at 100");
  // Done ends the head job but keeps progress and error, so both can still be shown after it.
  jobs.Done();
  EXPECT_FALSE(jobs.Busy());
  EXPECT_EQ(jobs.AckWaitTicks(), 0);
  EXPECT_EQ(jobs.Progress(), 50);
  EXPECT_EQ(jobs.Error(), "Target memory not blank: ff at 100");

  jobs.Push(HEXLOAD_JOB_REBOOT);
  // Cancel empties the queue and sets the cancel text as the error.
  jobs.Cancel();
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_EQ(jobs.Error(), "Comunication was canceled");
}

TEST_F(HexloadModule, ErrorTextKeepsAtMost199Bytes) {
  jobs.SetError(std::string(300, 'x'));
  // 300 characters are cut down to 199.
  EXPECT_EQ(jobs.Error().size(), 199u);
  jobs.ClearError();
  EXPECT_FALSE(jobs.HasError());
}

TEST_F(HexloadModule, SinkHearsJobChangesAndProgressUntilRemoved) {
  RecordingSink sink;
  module.SetSink(&sink);
  jobs.Push(HEXLOAD_JOB_CLEAR);
  jobs.Push(HEXLOAD_JOB_PROGRAM);  // not the head: no report
  jobs.SetProgress(50);
  jobs.SetProgress(50);  // unchanged: no report
  jobs.Done();
  jobs.Cancel();
  jobs.Cancel();  // nothing left to cancel
  module.SetSink(nullptr);
  jobs.Push(HEXLOAD_JOB_VALIDATE);
  // The first Push makes CLEAR the head, the first SetProgress reports 50, Done makes PROGRAM the
  // head and the first Cancel reports Idle. The second Push, the repeated progress, the second
  // Cancel and the Push after SetSink(nullptr) report nothing.
  EXPECT_EQ(sink.events, (std::vector<std::string>{"job Clearing target", "progress 50", "job Programming target",
                                                   "job Idle"}));
}

TEST_F(HexloadModule, ImageChecksumNeedsAReadyBootLoaderWithAProgramArea) {
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  image.AddData(0x100, 4, bytes);
  CHexloadIdentity& identity = module.Identity();
  identity.SetRegion(0, {0x100, 0x1000});
  // A fresh identity has boot status 3, and the checksum stays 0 until the boot status is 0.
  EXPECT_EQ(module.ImageChecksum(), 0u) << "boot status 3 at load";

  identity.SetBootStatus(0);
  // The module's answer must match the image's own checksum in the normal variant; the non-zero
  // check keeps the match from passing by accident.
  const std::uint32_t expected = image.ComputeChecksum({Crc16Variant::kNormal, 0, 0});
  EXPECT_NE(expected, 0u);
  EXPECT_EQ(module.ImageChecksum(), expected);

  // A region 0 of size zero counts as no program area.
  identity.SetRegion(0, {0x100, 0});
  EXPECT_EQ(module.ImageChecksum(), 0u) << "no program area";
  identity.SetRegion(0, {0x100, 0x1000});
  identity.SetBootStatus(2);
  EXPECT_EQ(module.ImageChecksum(), 0u) << "identify timed out";
}

// The checksum variant lives in the module: a fresh one starts normal, and
// what a flasher handle sets outlasts the handle, for the next one on the
// same module, and for no other module.
TEST_F(HexloadModule, ChecksumVariantIsTheModules) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  image.AddData(0x100, 5, bytes);
  module.Identity().SetRegion(0, {0x100, 0x1000});
  module.Identity().SetBootStatus(0);
  const std::uint32_t normal = image.ComputeChecksum({Crc16Variant::kNormal, 0, 0});
  const std::uint32_t reflected = image.ComputeChecksum({Crc16Variant::kReflected, 0, 0});
  ASSERT_NE(normal, reflected);

  EXPECT_EQ(module.ChecksumVariant(), Crc16Variant::kNormal);
  EXPECT_EQ(module.ImageChecksum(), normal);
  // The CFlasher here is a temporary destroyed at the end of the statement, yet the reflected
  // variant stays set in the module.
  CFlasher(module).UseChecksumVariant1();
  EXPECT_EQ(module.ChecksumVariant(), Crc16Variant::kReflected);
  EXPECT_EQ(module.ImageChecksum(), reflected);

  CHexFile otherImage;
  CHexload other{otherImage};
  // A second module over another image starts normal, so the setting is not shared between
  // modules.
  EXPECT_EQ(other.ChecksumVariant(), Crc16Variant::kNormal);

  CFlasher next(module);
  EXPECT_EQ(module.ImageChecksum(), reflected);
  // A new flasher on the same module sees the reflected variant and can switch it back.
  next.UseChecksumVariant0();
  EXPECT_EQ(module.ChecksumVariant(), Crc16Variant::kNormal);
  EXPECT_EQ(module.ImageChecksum(), normal);
}

}  // namespace
