// The job procedures: identify polling, time-outs, the one-command jobs
// (validate, reboot, segment and sector queries), and answers that arrive
// for no running job.
#include <atomic>
#include <optional>
#include <thread>

#include "TransfersFixture.h"
#include "library/flash/CHexloadTransfers.h"

namespace {

using namespace transfers_test;

TEST_F(Transfers, IdentifyIsSentWhileNoJobIsQueued) {
  // With no job queued, StartNext sends identify (command 0, no data) and sets busy; each free
  // Tick sends it again.
  transfers.StartNext();
  EXPECT_EQ(Take(), (std::vector<Sent>{{0, {}}}));
  EXPECT_TRUE(jobs.Busy());
  Ack();
  EXPECT_FALSE(jobs.Busy()) << "the identify acknowledgement only clears the busy flag";
  Tick();
  EXPECT_EQ(Take(), (std::vector<Sent>{{0, {}}}));
}

TEST_F(Transfers, IdentifyReplyFillsTheIdentity) {
  transfers.StartNext();
  Reply(0, Data()
               .U8(0)
               .U32(0x0C01)
               .U8(4)
               .Text("Boot")
               .U8(6)
               .Text("Pellam")
               .U32(0x10000)
               .U32(0x70000)
               .U32(0x80000)
               .U32(0x200));
  EXPECT_FALSE(jobs.Busy());
  EXPECT_EQ(identity.BootStatus(), 0);
  EXPECT_EQ(identity.BootVersion(), 1);
  EXPECT_EQ(identity.BootText(), "Boot");
  EXPECT_EQ(identity.ProductId(), "Pellam");
  EXPECT_EQ(identity.Region(0), (HexloadRegion{0x10000, 0x70000}));
  EXPECT_EQ(identity.Region(1), (HexloadRegion{0x80000, 0x200}));

  // Status and word only: no program area, no extra range; the texts of the
  // earlier reply are not replaced by absent ones.
  Reply(0, Data().U8(1).U32(234));
  EXPECT_EQ(identity.BootStatus(), 1);
  EXPECT_EQ(identity.BootVersion(), 234);
  EXPECT_EQ(identity.Region(0).length, 0u);
  EXPECT_EQ(identity.Region(1).length, 0u);
  EXPECT_EQ(identity.ProductId(), "Pellam");

  // A product id too long to keep is not shown.
  Reply(0, Data().U8(0).U32(234).U8(0).U8(60).Text(std::string(60, 'x')).U32(0x2000).U32(0x100));
  EXPECT_EQ(identity.ProductId(), "");
  EXPECT_EQ(identity.Region(0), (HexloadRegion{0x2000, 0x100}));
}

TEST_F(Transfers, TimeOuts) {
  transfers.StartNext();
  // A time-out on identify sets boot status 2 without an error, while a time-out in a job empties
  // the whole queue with an error text.
  transfers.OnTimeout(0);
  EXPECT_EQ(identity.BootStatus(), 2);
  EXPECT_FALSE(jobs.Busy());

  jobs.Push(HEXLOAD_JOB_VALIDATE);
  jobs.Push(HEXLOAD_JOB_REBOOT);
  transfers.StartNext();
  transfers.OnTimeout(3);
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.Busy());
  EXPECT_EQ(jobs.Error(), "Communication timed out !");

  jobs.ClearError();
  transfers.OnTimeout(3);  // nothing queued
  EXPECT_FALSE(jobs.HasError());
}

TEST_F(Transfers, OneCommandJobsEndOnTheirAcknowledgement) {
  const std::pair<int, int> cases[] = {{HEXLOAD_JOB_VALIDATE, 3}, {HEXLOAD_JOB_REBOOT, 21}};
  for (auto [job, command] : cases) {
    Start(job);
    EXPECT_EQ(Take(), (std::vector<Sent>{{command, {}}}));
    // Validate (command 3) and reboot (command 21) end on their acknowledgement alone.
    transfers.OnAck(command);
    EXPECT_EQ(jobs.Count(), 0) << job;
    EXPECT_FALSE(jobs.Busy());
  }
  EXPECT_FALSE(jobs.HasError());
}

TEST_F(Transfers, ReplyWithoutResultHasTheCommandSentAgainAtTheNextTick) {
  Start(HEXLOAD_JOB_VALIDATE);
  // A reply without data keeps the job current and only clears busy; the same happens for status 0
  // on a segment query, whose frame goes out again at the next Tick.
  Reply(3);
  EXPECT_EQ(jobs.Current(), HEXLOAD_JOB_VALIDATE);
  EXPECT_FALSE(jobs.Busy());

  transfers.SetSegmentId("CF");
  jobs.Done();
  Start(HEXLOAD_JOB_FIND_SEGMENT);
  Reply(17, Data().U8(0).U32(0x1234));
  EXPECT_STREQ(jobs.Name(), "Communicating  with target");
  Take();
  Tick();
  EXPECT_EQ(Take(), (std::vector<Sent>{{17, Data().Text("CF").U8(0)}}));
}

TEST_F(Transfers, SegmentQueries) {
  transfers.SetSegmentId("BKUPCF");
  Start(HEXLOAD_JOB_FIND_SEGMENT);
  // The segment id goes out as text followed by a zero byte, and status 2 marks it as found.
  EXPECT_EQ(Last(), (Sent{17, Data().Text("BKUPCF").U8(0)}));
  Reply(17, Data().U8(2).U32(0x1F0000));
  EXPECT_EQ(transfers.FoundAddress(), 0x1F0000u);
  EXPECT_EQ(jobs.Count(), 0);

  Start(HEXLOAD_JOB_FIND_SEGMENT_AFTER);
  EXPECT_EQ(Last(), (Sent{18, Data().Text("BKUPCF").U8(0)}));
  Reply(18, Data().U8(2).U32(0x1F8000));
  EXPECT_EQ(transfers.NextAddress(), 0x1F8000u);

  transfers.SetFoundAddress(0x1000);
  // This query sends the found address, stores its answer in NextAddress, and leaves FoundAddress
  // as it was.
  Start(HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS);
  EXPECT_EQ(Last(), (Sent{20, Data().U32(0x1000)}));
  Reply(20, Data().U8(2).U32(0x3000));
  EXPECT_EQ(transfers.NextAddress(), 0x3000u);
  EXPECT_EQ(transfers.FoundAddress(), 0x1000u);

  Start(HEXLOAD_JOB_SET_SEGMENT_VALID);
  EXPECT_EQ(Last(), (Sent{19, Data().Text("BKUPCF").U8(0)}));
  Ack();
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());

  transfers.SetSegmentId("SEGMENTID");
  // Ids longer than seven characters are cut to seven.
  EXPECT_EQ(transfers.SegmentId(), "SEGMENT");
  Start(HEXLOAD_JOB_FIND_SEGMENT);
  EXPECT_EQ(Last(), (Sent{17, Data().Text("SEGMENT").U8(0)}));
}

TEST_F(Transfers, NextSectorStart) {
  transfers.SetSectorQueryAddress(0x12345);
  Start(HEXLOAD_JOB_NEXT_SECTOR);
  EXPECT_EQ(Last(), (Sent{22, Data().U32(0x12345)}));
  Reply(22, Data().U32(0x20000));
  EXPECT_EQ(transfers.SectorStart(), 0x20000u);
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());
}

// Answers that end a job with an error text: the job, the arguments it
// needs, the answer (a reply, or the acknowledgement when data is absent).
struct Failure {
  int job;
  int command;
  // nullopt answers with OnAck; an empty Bytes is a reply without data.
  std::optional<Bytes> reply;
  const char* error;
};

TEST_F(Transfers, FailingAnswersEndTheJobWithTheirText) {
  const Failure failures[] = {
      {HEXLOAD_JOB_FIND_SEGMENT, 17, std::nullopt, "Invalid return on Find SegHeader with ID!"},
      {HEXLOAD_JOB_FIND_SEGMENT, 17, Data().U8(1).U32(0), "Couldn't find segment with ID: DB!"},
      {HEXLOAD_JOB_FIND_SEGMENT_AFTER, 18, std::nullopt,
       "Invalid return on Find SegHeader After SegHeader with ID !"},
      {HEXLOAD_JOB_FIND_SEGMENT_AFTER, 18, Data().U8(1).U32(0), "Couldn't find Segment with ID: DB!"},
      {HEXLOAD_JOB_SET_SEGMENT_VALID, 19, Data().U8(1).U32(0), "Couldn't find Segment with ID: DB!"},
      {HEXLOAD_JOB_SET_SEGMENT_VALID, 19, Data().U8(3).U32(0),
       "Invalid return on Set Valid SegHeader with ID: DB!"},
      {HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS, 20, std::nullopt, "Invalid return on Find SegHeader !"},
      {HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS, 20, Data().U8(1).U32(0),
       "Couldn't find Segment After address: -16!"},
      {HEXLOAD_JOB_REBOOT, 21, Bytes{}, "Bad Reply to reboot command!"},
      {HEXLOAD_JOB_NEXT_SECTOR, 22, std::nullopt, "Invalid return on Get Next Sector Start Address!"},
      // Replies without the fields their answer needs.
      {HEXLOAD_JOB_FIND_SEGMENT, 17, Data().U8(2).U16(0), "Reply to command 17 too short: 3 bytes"},
      {HEXLOAD_JOB_FIND_SEGMENT_AFTER, 18, Bytes{}, "Reply to command 18 too short: 0 bytes"},
      {HEXLOAD_JOB_SET_SEGMENT_VALID, 19, Bytes{}, "Reply to command 19 too short: 0 bytes"},
      {HEXLOAD_JOB_NEXT_SECTOR, 22, Data().U16(2), "Reply to command 22 too short: 2 bytes"},
  };
  transfers.SetSegmentId("DB");
  // 0xFFFFFFF0 appears as -16 in the error text.
  transfers.SetFoundAddress(0xFFFFFFF0);
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.error);
    jobs.ClearError();
    jobs.Push(f.job);
    // A validate job waits behind each failing job to show that one failure ends every queued job.
    jobs.Push(HEXLOAD_JOB_VALIDATE);
    transfers.StartNext();
    ASSERT_EQ(Last().command, f.command);
    if (f.reply) {
      Reply(f.command, *f.reply);
    } else {
      transfers.OnAck(f.command);
    }
    EXPECT_EQ(jobs.Error(), f.error);
    EXPECT_EQ(jobs.Count(), 0) << "every queued job ends";
    EXPECT_FALSE(jobs.Busy());
  }
}

TEST_F(Transfers, AnswersForNoRunningJobChangeOnlyTheBusyFlag) {
  // Codes never sent, and a late acknowledgement of a cancelled job.
  Start(HEXLOAD_JOB_REBOOT);
  // These codes have no waiting job: the reply clears busy, but the reboot job stays current and
  // no error is set.
  for (int code : {6, 7, 15, 16, 3, 2, 5, 13}) {
    jobs.SetBusy(true);
    Reply(code, Data().U8(1).U32(0).U32(0));
    EXPECT_FALSE(jobs.Busy()) << code;
    EXPECT_EQ(jobs.Current(), HEXLOAD_JOB_REBOOT) << code;
  }
  EXPECT_FALSE(jobs.HasError());

  transfers.SetSegmentId("CF");
  // After a cancel, a late acknowledgement and reply send nothing and store no address, and the
  // cancel text remains.
  jobs.Cancel();
  Start(HEXLOAD_JOB_FIND_SEGMENT);
  jobs.Cancel();
  Take();
  jobs.SetBusy(true);
  transfers.OnAck(17);
  Reply(17, Data().U8(2).U32(0x4000));
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(jobs.Busy());
  EXPECT_NE(transfers.FoundAddress(), 0x4000u);
  EXPECT_EQ(jobs.Error(), "Comunication was canceled");
}

// The caller's thread stores arguments and reads results while the link
// thread runs jobs (a data race here shows under ThreadSanitizer).
TEST_F(Transfers, ArgumentsAndResultsAreSafeAcrossThreads) {
  std::atomic<bool> stop{false};
  transfers.SetSegmentId("CF");
  // The caller thread keeps changing the arguments and reading the results while this thread runs
  // jobs.
  std::thread caller([&] {
    std::uint32_t seen = 0;
    for (std::uint32_t i = 0; !stop.load(); ++i) {
      transfers.SetSegmentId(i % 2 ? "CF" : "BKUPCF");
      transfers.SetSectorQueryAddress(i);
      seen ^= transfers.FoundAddress() ^ transfers.NextAddress() ^ transfers.SectorStart() ^
              transfers.TargetChecksum() ^ static_cast<std::uint32_t>(transfers.SegmentId().size());
    }
    (void)seen;
  });
  for (int i = 0; i < 500; ++i) {
    Start(HEXLOAD_JOB_FIND_SEGMENT);
    // The id is taken from the frame without its zero byte and must be one whole value, never a
    // mix of the two.
    const std::string id(Last().data.begin(), Last().data.end() - 1);
    EXPECT_TRUE(id == "CF" || id == "BKUPCF") << id;
    Reply(17, Data().U8(2).U32(i));
    Start(HEXLOAD_JOB_NEXT_SECTOR);
    Reply(22, Data().U32(i));
    Take();
  }
  stop.store(true);
  caller.join();
  // The last next-sector reply carried 499.
  EXPECT_EQ(transfers.SectorStart(), 499u);
  EXPECT_EQ(jobs.Count(), 0);
}

TEST_F(Transfers, UnknownJobCodeEndsInsteadOfStallingTheQueue) {
  // An unknown job code sends nothing and is removed with an error, so the queue moves on.
  Start(42);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_EQ(jobs.Error(), "Unknown job 42");
}

}  // namespace
