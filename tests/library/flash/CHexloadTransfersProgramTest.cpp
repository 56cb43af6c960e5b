// Clearing, programming (plain and compressed) and the checksum, played
// command by command against the job procedures.
#include <zlib.h>

#include <algorithm>

#include "TransfersFixture.h"
#include "library/flash/HexloadClearJobs.h"
#include "library/flash/HexloadCommands.h"
#include "platform/Clock.h"

namespace {

using namespace transfers_test;

// Copies count bytes starting at from; callers keep from + count within the vector.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

// ---------------------------------------------------------------- clearing

TEST_F(Transfers, ClearWholeTarget) {
  Start(HEXLOAD_JOB_CLEAR);
  // Clearing the whole target is a single command 1 with no data.
  EXPECT_EQ(Take(), (std::vector<Sent>{{1, {}}}));
  Ack();
  // The acknowledgement moves progress to 50, and the job then waits for the result reply.
  EXPECT_EQ(jobs.Progress(), 50);
  EXPECT_TRUE(jobs.Busy()) << "waits for the result";
  // No re-arm here: only the full-speed USB case below re-arms the channel after the
  // acknowledgement.
  EXPECT_TRUE(link.rearms.empty());
  Reply(1);
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());

  Start(HEXLOAD_JOB_CLEAR);
  Ack();
  // A reply to command 4 ends the job just as a reply to command 1 does.
  Reply(4);  // the blank check instead of the result
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());

  Target(HEXLOAD_TARGET_FULLUSB);
  Start(HEXLOAD_JOB_CLEAR);
  Ack();
  // On full-speed USB the acknowledged clear re-arms channel 1 for 2 ticks with a 120000 ms read
  // time-out, the clear's 120 seconds.
  EXPECT_EQ(link.rearms, (std::vector<Rearming>{{1, 2, 120000}}));
  Reply(1, Data().U32(0x1000).U32(0x1234));
  // A result with data is a failure: the first word is the address and the low byte of the second
  // is the value, so 0x1234 shows as 34 at 1000.
  EXPECT_EQ(jobs.Error(), "Could not clear target memory: 34 at 1000");
  EXPECT_EQ(jobs.Count(), 0);
}

TEST_F(Transfers, ClearResultIsAwaitedFor120Seconds) {
  // Ticks to wait for a clear result, counted in the suite's scaled ticks.
  const int wait = hexload::clear_jobs::ResultWaitTicks(HEXLOAD_CMD_CLEAR);
  const int chunkWait = hexload::clear_jobs::ResultWaitTicks(HEXLOAD_CMD_CLEAR_CHUNK);
  for (int kind : {HEXLOAD_TARGET_SERIAL, HEXLOAD_TARGET_HID}) {
    Target(kind);
    jobs.ClearError();
    Start(HEXLOAD_JOB_CLEAR);
    Ack();
    // One tick short of the wait leaves the job in the queue, and the next tick ends it with the
    // time-out error, on serial and HID alike.
    for (int i = 1; i < wait; ++i) Tick();
    EXPECT_EQ(jobs.Count(), 1);
    Tick();
    EXPECT_EQ(jobs.Count(), 0);
    EXPECT_EQ(jobs.Error(), "Communication timed out !");
  }
  for (int command : {HEXLOAD_CMD_CLEAR, HEXLOAD_CMD_CLEAR_CHUNK}) {
    // resultWaitTicks × 50 = 120000 makes each tick 50 ms, so 2400 ticks give the 120 seconds.
    EXPECT_EQ(hexload::CommandInfo(command).resultWaitTicks * 50, 120000);
  }
  // The suite runs scaled: the wait follows the scale like every fixed wait.
  EXPECT_EQ(wait, static_cast<int>(hexload::CommandInfo(HEXLOAD_CMD_CLEAR).resultWaitTicks *
                                   qor::platform::TimeScale()));
  EXPECT_EQ(chunkWait, wait);
  EXPECT_GT(wait, 100) << "the waits below tick a hundred times";

  // A result in time, or the end of the job, ends the wait.
  jobs.ClearError();
  identity.SetRegion(2, {0, 0x2000000});
  Start(HEXLOAD_JOB_CLEAR_AREA);
  Ack();
  for (int i = 0; i < 100; ++i) Tick();
  // After 100 ticks, well short of the wait, a chunk result arrives and the next chunk goes out;
  // its acknowledgement starts a fresh wait.
  Reply(14);  // the next chunk goes out and is acknowledged
  Ack();
  for (int i = 1; i < chunkWait; ++i) Tick();
  EXPECT_EQ(jobs.Count(), 1);
  jobs.Cancel();
  jobs.ClearError();
  // With the job cancelled, a full wait of TickWaits raises no time-out error, because the pending
  // wait ended with the job.
  for (int i = 0; i < chunkWait; ++i) transfers.TickWaits();
  EXPECT_FALSE(jobs.HasError());
  Start(HEXLOAD_JOB_REBOOT);
  // A later reboot job is not hit by a leftover clear wait either.
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_FALSE(jobs.HasError());
  EXPECT_EQ(jobs.Current(), HEXLOAD_JOB_REBOOT);
}

TEST_F(Transfers, ClearFileAreaInChunksOnFullSpeedUsb) {
  Target(HEXLOAD_TARGET_FULLUSB);
  AddImage(0x100000, Bytes(16, 1));
  AddImage(0x1FFFF0, Bytes(16, 2));
  Start(HEXLOAD_JOB_CLEAR_FILE_AREA);
  // On full-speed USB the file area from 0x100000 to 0x1FFFFF is cleared in chunks of 0x80000
  // bytes, each sent as address then length.
  EXPECT_EQ(Take(), (std::vector<Sent>{{14, Data().U32(0x100000).U32(0x80000)}}));
  Ack();
  EXPECT_EQ(jobs.Progress(), 50);
  Reply(14);
  // Up to, not including, the last mapped byte at 0x1FFFFF.
  EXPECT_EQ(Take(), (std::vector<Sent>{{14, Data().U32(0x180000).U32(0x7FFFF)}}));
  Ack();
  EXPECT_EQ(jobs.Progress(), 100);
  // Each acknowledged chunk re-arms channel 14 for 2 ticks with a 20000 ms read time-out.
  EXPECT_EQ(link.rearms, (std::vector<Rearming>{{14, 2, 20000}, {14, 2, 20000}}));
  Reply(14);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());
}

TEST_F(Transfers, ClearFileAreaRunsFromTheFirstAddressToTheLastMappedByte) {
  AddImage(0x5000, std::vector<std::uint8_t>(0x100, 0xAA));
  Start(HEXLOAD_JOB_CLEAR_FILE_AREA);
  // 0x100 bytes at 0x5000 end at 0x50FF, so the length sent is 0x50FF − 0x5000 = 0xFF, stopping
  // before that last byte.
  EXPECT_EQ(Take(), (std::vector<Sent>{{14, Data().U32(0x5000).U32(0xFF)}}));

  image.Clear();
  jobs.Abort();
  Start(HEXLOAD_JOB_CLEAR_FILE_AREA);
  // With nothing mapped, the job ends at once without sending anything.
  EXPECT_TRUE(Take().empty()) << "an empty image has no file area";
  EXPECT_EQ(jobs.Count(), 0);
}

TEST_F(Transfers, ClearAreaWithBlankCheck) {
  identity.SetRegion(2, {0x2000, 0x3000});
  Start(HEXLOAD_JOB_CLEAR_AREA);
  // Region 2's two values are sent unchanged as address and length.
  EXPECT_EQ(Take(), (std::vector<Sent>{{14, Data().U32(0x2000).U32(0x3000)}}));
  Ack();
  EXPECT_EQ(jobs.Progress(), 50);
  Reply(4);
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());

  // Not blank: the job ends as done, with the text, and the next one runs.
  Start(HEXLOAD_JOB_CLEAR_AREA);
  jobs.Push(HEXLOAD_JOB_REBOOT);
  Ack();
  // A blank-check reply with data names the value and address that are not blank. The job still
  // counts as done, so the queued reboot becomes current.
  Reply(4, Data().U32(0x2100).U32(0xAB));
  EXPECT_EQ(jobs.Error(), "Target memory not blank: ab at 2100");
  EXPECT_EQ(jobs.Current(), HEXLOAD_JOB_REBOOT);

  jobs.Abort();
  Start(HEXLOAD_JOB_CLEAR_AREA);
  Ack();
  // A reply to command 14 with data is a clear failure; 0x1FF shows as ff, its low byte.
  Reply(14, Data().U32(0x2200).U32(0x1FF));
  EXPECT_EQ(jobs.Error(), "Could not clear target memory: ff at 2200");
  EXPECT_EQ(jobs.Count(), 0);

  Start(HEXLOAD_JOB_CLEAR_AREA);
  Ack();
  Reply(4, Data().U32(0x2200));
  // Only one word of the two that make a result arrives, so the reply is too short.
  EXPECT_EQ(jobs.Error(), "Reply to command 4 too short: 4 bytes");
}

// ---------------------------------------------------------------- plain programming

TEST_F(Transfers, PlainProgrammingStartsAtRegionZero) {
  identity.SetRegion(0, {0x1000, 0x10000});
  const Bytes low = Noise(0x110);
  AddImage(0x0FF0, low);
  AddImage(0x2000, {1, 2, 3, 4});
  Start(HEXLOAD_JOB_PROGRAM);
  // Region 0 starts at 0x1000, so the 0x10 bytes below it are skipped and the first frame carries
  // the next 240 bytes.
  EXPECT_EQ(Last(), (Sent{2, Data().U32(0x1000).Raw(Slice(low, 0x10, 240))}));
  EXPECT_EQ(jobs.Progress(), 0);
  Ack();
  EXPECT_EQ(Last(), (Sent{2, Data().U32(0x10F0).Raw(Slice(low, 0x100, 16))}));
  // The image holds 0x110 + 4 = 276 bytes; after the first 240 are acknowledged, progress is 24000
  // / 276 = 86.
  EXPECT_EQ(jobs.Progress(), 240 * 100 / 276);
  Ack();
  EXPECT_EQ(Last(), (Sent{2, Data().U32(0x2000).U32(0x04030201)}));
  Ack();
  EXPECT_EQ(jobs.Count(), 0);
  // The 16 bytes below region 0 stay in the 276-byte total but are never sent, so the job ends at
  // 26000 / 276 = 94, not 100.
  EXPECT_EQ(jobs.Progress(), 260 * 100 / 276) << "data below region 0 is counted, never sent";
  EXPECT_EQ(link.sent.size(), 3u);
}

TEST_F(Transfers, PlainProgramFramesOnFullSpeedUsb) {
  Target(HEXLOAD_TARGET_FULLUSB);
  identity.SetRegion(0, {0x10000, 0x10000});
  AddImage(0x10000, Noise(4001));
  Start(HEXLOAD_JOB_PROGRAM);
  Ack();
  Ack();
  ASSERT_EQ(link.sent.size(), 2u);
  // A full-speed USB frame carries 4000 data bytes after the address, so the 4001st byte goes
  // alone in a second frame.
  EXPECT_EQ(link.sent[0].data.size(), 4u + 4000);
  EXPECT_EQ(link.sent[1].data, Data().U32(0x10000 + 4000).U8(Noise(4001).back()));
  EXPECT_EQ(jobs.Count(), 0);
}

TEST_F(Transfers, EmptyImageEndsTheProgramJobAsDone) {
  Start(HEXLOAD_JOB_PROGRAM);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_EQ(jobs.Progress(), 0);

  Target(HEXLOAD_TARGET_HID);
  Start(HEXLOAD_JOB_PROGRAM);
  // On HID, programming starts by offering compression with command 9; a fresh job offers size 0
  // and signature 0.
  EXPECT_EQ(Take(), (std::vector<Sent>{{9, Data().U32(0).U32(0)}}));
  // Agreeing to compression with nothing to send still ends the job with no error and no further
  // command.
  Reply(9, Data().U32(65520).U32(CHexloadJobContext::kSignatureZlib));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());
}

TEST_F(Transfers, ProgramFrameResults) {
  identity.SetRegion(0, {0x1000, 0x1000});
  AddImage(0x1000, Noise(300));
  const std::pair<int, const char*> errors[] = {
      {1, "Illegal Address: 1004"},
      {2, "Could not program: 5a at 1004"},
      {7, "Error 7: Could not program 5a at 1004"},
  };
  for (auto [status, text] : errors) {
    Start(HEXLOAD_JOB_PROGRAM);
    // A program reply is a status byte, an address and a value whose low byte is shown. Statuses 1
    // and 2 have their own texts, and status 7 gets the form with its number.
    Reply(2, Data().U8(status).U32(0x1004).U32(0x125A));
    EXPECT_EQ(jobs.Error(), text);
    EXPECT_EQ(jobs.Count(), 0);
  }
  Start(HEXLOAD_JOB_PROGRAM);
  Reply(2, Data().U8(5));
  EXPECT_EQ(jobs.Error(), "Reply to command 2 too short: 1 bytes");

  // Status 0 is no result: the job starts over at the next tick.
  jobs.ClearError();
  Start(HEXLOAD_JOB_PROGRAM);
  Ack();
  // Status 0 carries no result: the job stays current and at the next tick sends again from region
  // 0's start.
  Reply(2, Data().U8(0).U32(0).U32(0));
  EXPECT_EQ(jobs.Current(), HEXLOAD_JOB_PROGRAM);
  Take();
  Tick();
  EXPECT_EQ(Take(), (std::vector<Sent>{{2, Data().U32(0x1000).Raw(Slice(Noise(300), 0, 240))}}));
  EXPECT_FALSE(jobs.HasError());
}

// ---------------------------------------------------------------- compressed programming

struct Stream {
  std::uint32_t address;
  Bytes plain;
};

TEST_F(Transfers, CompressedProgrammingNegotiatesAndStreamsBlocks) {
  Target(HEXLOAD_TARGET_HID);
  identity.SetRegion(0, {0x8000, 0x10000});
  const Bytes data = Noise(3000);
  AddImage(0x8000, data);
  Start(HEXLOAD_JOB_PROGRAM);
  EXPECT_EQ(Take(), (std::vector<Sent>{{9, Data().U32(0).U32(0)}}));
  // The target agrees to 1024-byte blocks with the zlib signature.
  Reply(9, Data().U32(1024).U32(CHexloadJobContext::kSignatureZlib));

  // Acknowledge every frame and gather the blocks' streams.
  std::vector<Stream> blocks;
  Bytes stream;
  std::vector<int> progress;
  // The guard ends the loop if the job never finishes.
  for (int guard = 0; guard < 100 && jobs.Count() > 0; ++guard) {
    progress.push_back(jobs.Progress());
    const Sent sent = Last();
    if (sent.command == 2) {
      // Each command-2 frame starts with its offset in the current block's stream and carries at
      // most 1018 stream bytes.
      EXPECT_EQ(U32At(sent.data, 0), stream.size()) << "stream offset";
      EXPECT_LE(sent.data.size(), 4u + 1018);
      stream.insert(stream.end(), sent.data.begin() + 4, sent.data.end());
    } else {
      EXPECT_EQ(sent, (Sent{10, {}}));
      // A block's stream is its address, the compressed length and then that many zlib bytes;
      // command 10 closes the block.
      const std::uint32_t compressed = U32At(stream, 4);
      EXPECT_EQ(stream.size(), 8u + compressed);
      Bytes plain(1024);
      uLongf length = plain.size();
      EXPECT_EQ(uncompress(plain.data(), &length, stream.data() + 8, compressed), Z_OK);
      plain.resize(length);
      blocks.push_back({U32At(stream, 0), plain});
      stream.clear();
    }
    Ack();
  }
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].address, 0x8000u);
  EXPECT_EQ(blocks[1].address, 0x8400u);
  EXPECT_EQ(blocks[2].address, 0x8800u);
  EXPECT_EQ(blocks[0].plain, Slice(data, 0, 1024));
  // 3000 bytes split into 1024, 1024 and 952, each block at its own address.
  EXPECT_EQ(blocks[2].plain, Slice(data, 2048, 952));
  EXPECT_FALSE(jobs.HasError());

  // Progress never goes back while the blocks stream.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LE(progress.back(), 100);

  // The next job offers the parameters agreed.
  Start(HEXLOAD_JOB_PROGRAM);
  // The next job offers the size and signature the target agreed to last time.
  EXPECT_EQ(Last(), (Sent{9, Data().U32(1024).U32(CHexloadJobContext::kSignatureZlib)}));
}

TEST_F(Transfers, CompressedProgressFollowsTheRatio) {
  Target(HEXLOAD_TARGET_HID);
  identity.SetRegion(0, {0, 0x10000});
  AddImage(0, Noise(2000));
  Start(HEXLOAD_JOB_PROGRAM);
  Reply(9, Data().U32(2000).U32(CHexloadJobContext::kSignatureZlib));
  // The first frame's data is the stream offset, then the block address, then the compressed
  // length read here.
  const std::uint32_t compressed = U32At(Last().data, 4 + 4);
  ASSERT_GT(compressed + 8, 1018u) << "two chunks";
  Ack();
  // The 1018 stream bytes sent stand for 1018 × 2000 / compressed plain bytes, and progress is
  // that share of the 2000-byte total.
  const auto done = static_cast<std::uint64_t>(1018 * (2000.0 / compressed));
  EXPECT_EQ(jobs.Progress(), static_cast<int>(done * 100 / 2000));
  Ack();
  EXPECT_EQ(Last().command, 10);
  EXPECT_EQ(jobs.Progress(), 100) << "capped at the total";
}

TEST_F(Transfers, CompressedProgrammingFailures) {
  Target(HEXLOAD_TARGET_HID);
  identity.SetRegion(0, {0x8000, 0x10000});
  AddImage(0x8000, Noise(65520));
  // Sizes 70000 and 0 are refused here, while 1024 and 65520 pass elsewhere. 0xFFFFFFFF is shown
  // as -1, and signature 0 leaves the signature text empty.
  const std::pair<Bytes, const char*> parameters[] = {
      {Data().U32(70000).U32(CHexloadJobContext::kSignatureZlib),
       "Compression parameters not supported: Size = 70000, Signature: BILZ"},
      {Data().U32(1024).U32(CHexloadJobContext::kSignatureRle),
       "Compression parameters not supported: Size = 1024, Signature: ELR_"},
      {Data().U32(0).U32(CHexloadJobContext::kSignatureZlib),
       "Compression parameters not supported: Size = 0, Signature: BILZ"},
      {Data().U32(0xFFFFFFFF).U32(0), "Compression parameters not supported: Size = -1, Signature: "},
      {Data().U32(1024), "Reply to command 9 too short: 4 bytes"},
      // Noise does not shrink to fit a block's output limit.
      {Data().U32(65520).U32(CHexloadJobContext::kSignatureZlib), "Compression failed !"},
  };
  for (const auto& [reply, text] : parameters) {
    Start(HEXLOAD_JOB_PROGRAM);
    Reply(9, reply);
    EXPECT_EQ(jobs.Error(), text);
    EXPECT_EQ(jobs.Count(), 0);
  }

  Start(HEXLOAD_JOB_PROGRAM);
  // An acknowledgement in place of command 9's reply fails the start of programming.
  Ack();
  EXPECT_EQ(jobs.Error(), "Initialization of programming failed");

  Start(HEXLOAD_JOB_PROGRAM);
  Reply(9, Data().U32(1024).U32(CHexloadJobContext::kSignatureZlib));
  // A status-0 reply to a compressed data frame fails the transfer.
  Reply(2, Data().U8(0).U32(0).U32(0));
  EXPECT_EQ(jobs.Error(), "Transmission of compressed data failed");

  Start(HEXLOAD_JOB_PROGRAM);
  Reply(9, Data().U32(1024).U32(CHexloadJobContext::kSignatureZlib));
  while (Last().command == 2) Ack();
  // Command 10's reply uses the same status layout as plain programming, with status 2 naming the
  // value and the address.
  Reply(10, Data().U8(2).U32(0x8010).U32(0x00));
  EXPECT_EQ(jobs.Error(), "Could not program: 00 at 8010");
  EXPECT_EQ(jobs.Count(), 0);
}

// ---------------------------------------------------------------- checksum

TEST_F(Transfers, ChecksumCoversTheImageAndRegionOne) {
  // Image 0x0000..0x2000: blocks up to, not including, the last byte.
  AddImage(0, Bytes(16, 0));
  AddImage(0x2000, {0});
  // Region 1 adds 5000 bytes at 0x10000, split into one block of 4096 and one of 904.
  identity.SetRegion(1, {0x10000, 5000});
  Start(HEXLOAD_JOB_CHECKSUM);
  // The checksum starts with command 5 and no data; each reply is followed by a request for the
  // next block, as address and length.
  EXPECT_EQ(Take(), (std::vector<Sent>{{5, {}}}));
  const std::pair<Bytes, int> blocks[] = {
      {Data().U32(0).U32(4096), 0},
      {Data().U32(4096).U32(4096), 25},
      {Data().U32(0x10000).U32(4096), 50},
      {Data().U32(0x11000).U32(904), 75},
  };
  for (const auto& [request, progress] : blocks) {
    Ack();
    // Each acknowledgement sets a four-tick wait for the reply.
    EXPECT_EQ(jobs.AckWaitTicks(), 4);
    Reply(5);
    EXPECT_EQ(Take(), (std::vector<Sent>{{5, request}}));
    // Progress steps by 25 per block, four blocks in all.
    EXPECT_EQ(jobs.Progress(), progress);
  }
  Ack();
  // The final reply is a byte and then the checksum word, which is kept as the target checksum.
  Reply(5, Data().U8(0x77).U32(0xBEEF));
  EXPECT_EQ(transfers.TargetChecksum(), 0xBEEFu);
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());
}

TEST_F(Transfers, ChecksumOfNothingIsTheStartReply) {
  Start(HEXLOAD_JOB_CHECKSUM);
  Ack();
  // With no blocks to cover, the first reply already carries the checksum.
  Reply(5, Data().U8(0).U32(0xFFFF));
  EXPECT_EQ(transfers.TargetChecksum(), 0xFFFFu);
  EXPECT_EQ(jobs.Count(), 0);

  Start(HEXLOAD_JOB_CHECKSUM);
  Ack();
  Reply(5, Data().U8(0).U16(0xFFFF));
  // A 16-bit checksum word makes the reply too short.
  EXPECT_EQ(jobs.Error(), "Reply to command 5 too short: 3 bytes");
}

TEST_F(Transfers, LateChecksumReplyStartsOverOrRepeatsTheBlock) {
  AddImage(0, Bytes(16, 0));
  AddImage(0x2000, {0});
  const std::pair<int, Sent> cases[] = {
      {233, {5, {}}},
      {234, {5, Data().U32(4096).U32(4096)}},
  };
  for (const auto& [version, resent] : cases) {
    SCOPED_TRACE(version);
    // With boot version 233 a late reply starts over from the start command; with 234 the block
    // asked for is requested again.
    identity.SetBootVersion(version);
    Start(HEXLOAD_JOB_CHECKSUM);
    Ack();
    Reply(5);
    Ack();
    Reply(5);  // block 1 asked for
    Ack();
    Take();
    // Three quiet ticks send nothing; the fourth, the end of the wait, sends again.
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_TRUE(Take().empty());
    Tick();
    EXPECT_EQ(Take(), (std::vector<Sent>{resent}));
    jobs.Abort();
  }

  // No block asked for yet: the start is repeated.
  Start(HEXLOAD_JOB_CHECKSUM);
  Ack();
  Take();
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(Take(), (std::vector<Sent>{{5, {}}}));
  jobs.Abort();

  // A reply in time ends the wait: the next request is not repeated before
  // its own acknowledgement.
  Start(HEXLOAD_JOB_CHECKSUM);
  Ack();
  Tick();
  Tick();
  // The reply comes within the wait, so the next request waits for its own acknowledgement before
  // any time-out can repeat it.
  Reply(5);
  Take();
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_TRUE(Take().empty());
}

TEST_F(Transfers, ChecksumOnFullSpeedUsbRearmsAfterTheAcknowledgement) {
  Target(HEXLOAD_TARGET_FULLUSB);
  AddImage(0, Bytes(16, 0));
  Start(HEXLOAD_JOB_CHECKSUM);
  Ack();
  // On full-speed USB the acknowledged start re-arms channel 5 for 3 ticks with a read time-out of
  // 0.
  EXPECT_EQ(link.rearms, (std::vector<Rearming>{{5, 3, 0}}));
  Reply(5);
  // A 16-byte image is covered as 15 bytes, up to but not including its last byte.
  EXPECT_EQ(Last(), (Sent{5, Data().U32(0).U32(15)}));
  Take();
  // A reply before the request's acknowledgement sends nothing new, and the job stays busy.
  Reply(5);  // before its acknowledgement: keep waiting
  EXPECT_TRUE(jobs.Busy());
  EXPECT_EQ(link.rearms.size(), 2u);
  EXPECT_TRUE(Take().empty());
  Ack();
  Reply(5, Data().U8(0).U32(0x1D0F));
  EXPECT_EQ(transfers.TargetChecksum(), 0x1D0Fu);
  EXPECT_EQ(jobs.Count(), 0);
}

}  // namespace
