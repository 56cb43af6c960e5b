// Reading the target back into the image: plain requests, and compressed
// blocks (zlib or run-length) fetched in parts.
#include <zlib.h>

#include "TransfersFixture.h"

namespace {

using namespace transfers_test;

// Copies `length` bytes starting at `address` out of the image into a new buffer, so a test can
// compare a whole range with one expectation.
Bytes ImageBytes(const CHexFile& image, std::uint32_t address, int length) {
  Bytes bytes(length);
  image.ReadRange(bytes.data(), address, length, 0x00);
  return bytes;
}

// compressBound gives the largest size zlib may need, compress writes the real size back into
// `length`, and the buffer is cut to it; a failed compress marks the test failed but still returns
// the buffer.
Bytes Zlib(const Bytes& plain) {
  Bytes out(compressBound(plain.size()));
  uLongf length = out.size();
  EXPECT_EQ(compress(out.data(), &length, plain.data(), plain.size()), Z_OK);
  out.resize(length);
  return out;
}

// Bytes without a run: 0, 1, 2, ...
Bytes Ascending(std::size_t count) {
  Bytes bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return bytes;
}

// Builds a compressed block as the job reads it: a 32-bit address, a 32-bit count of compressed
// bytes, then those bytes, so the stream is always 8 bytes longer than `compressed`.
Bytes Stream(std::uint32_t address, const Bytes& compressed) {
  return Data().U32(address).U32(static_cast<std::uint32_t>(compressed.size())).Raw(compressed);
}

// ---------------------------------------------------------------- plain

TEST_F(Transfers, PlainReadOnSerialInRequestsOf120) {
  // 250 bytes at 0x4000 on the serial link are asked for in requests of at most 120 bytes: 120 at
  // 0x4000, 120 at 0x4078, then the last 10 at 0x40F0.
  identity.SetRegion(2, {0x4000, 250});
  const Bytes first = Noise(120);
  const Bytes last = Noise(10, 7);
  Start(HEXLOAD_JOB_READ);
  EXPECT_EQ(Last(), (Sent{8, Data().U32(0x4000).U16(120)}));
  EXPECT_EQ(jobs.Progress(), 0);
  Reply(8, Data().U8(0).U32(0x4000).U8(120).Raw(first));
  EXPECT_EQ(Last(), (Sent{8, Data().U32(0x4078).U16(120)}));
  // Progress is the share of the region read so far: 120 of 250 bytes is 48 percent, and 240 of
  // 250 gives the 96 below.
  EXPECT_EQ(jobs.Progress(), 48);
  // A reply count of 0 still moves the job to the next address, and that range ends up as 0xFF in
  // the image, as the check on 0x4078 shows.
  Reply(8, Data().U8(0).U32(0x4078).U8(0));  // nothing programmed there
  EXPECT_EQ(Last(), (Sent{8, Data().U32(0x40F0).U16(10)}));
  EXPECT_EQ(jobs.Progress(), 96);
  Reply(8, Data().U8(0).U32(0x40F0).U8(10).Raw(last));
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());

  EXPECT_EQ(image.GetSize(), 250u);
  EXPECT_EQ(ImageBytes(image, 0x4000, 120), first);
  EXPECT_EQ(ImageBytes(image, 0x4078, 120), Bytes(120, 0xFF));
  EXPECT_EQ(ImageBytes(image, 0x40F0, 10), last);
}

TEST_F(Transfers, PlainReadOnFullSpeedUsbCountsInSixteenBits) {
  // On full-speed USB a request may ask for up to 4000 bytes and the reply's count is 16 bits
  // wide, so 5000 bytes take one request of 4000 and one of 1000.
  Target(HEXLOAD_TARGET_FULLUSB);
  identity.SetRegion(2, {0x10000, 5000});
  const Bytes data = Noise(4000);
  Start(HEXLOAD_JOB_READ);
  EXPECT_EQ(Last(), (Sent{8, Data().U32(0x10000).U16(4000)}));
  Reply(8, Data().U8(0).U32(0x10000).U16(4000).Raw(data));
  EXPECT_EQ(Last(), (Sent{8, Data().U32(0x10000 + 4000).U16(1000)}));
  EXPECT_EQ(ImageBytes(image, 0x10000, 4000), data);
}

TEST_F(Transfers, PlainReadErrorsKeepWhatWasReadBefore) {
  identity.SetRegion(2, {0x4000, 250});
  // Each reply ends the job with its text after a first good read. A wrong address is reported
  // ahead of a bad status. 16 bytes is 1 + 4 + 1 + 10, fewer than the 120 the reply declares, and
  // 5 bytes lack the count byte.
  const std::pair<Bytes, const char*> errors[] = {
      {Data().U8(1).U32(0x4078).U8(0), "Illegal Address: 4078"},
      {Data().U8(3).U32(0x4078).U8(0), "Error 3: Could not read from 4078"},
      {Data().U8(0).U32(0x4088).U8(0), "Error: Read from wrong adr: 4088 instead of 4078"},
      {Data().U8(1).U32(0x4088).U8(0), "Error: Read from wrong adr: 4088 instead of 4078"},
      {Data().U8(0).U32(0x4078).U8(120).Raw(Bytes(10, 0)), "Reply to command 8 too short: 16 bytes"},
      {Data().U8(0).U32(0x4078), "Reply to command 8 too short: 5 bytes"},
  };
  for (const auto& [reply, text] : errors) {
    // The image is cleared each round, so a size of 120 means that only the first good part was
    // kept.
    image.Clear();
    Start(HEXLOAD_JOB_READ);
    Reply(8, Data().U8(0).U32(0x4000).U8(120).Raw(Bytes(120, 0x11)));
    Reply(8, reply);
    EXPECT_EQ(jobs.Error(), text);
    EXPECT_EQ(jobs.Count(), 0);
    EXPECT_EQ(image.GetSize(), 120u);
  }

  Start(HEXLOAD_JOB_READ);
  // An acknowledgement in place of a read reply means the target cannot read.
  Ack();
  EXPECT_EQ(jobs.Error(), "Target does not support reading !");
}

TEST_F(Transfers, ReadFrameOutsideAReadJobIsAProtocolError) {
  Start(HEXLOAD_JOB_VALIDATE);
  // A read frame that arrives during a validate job sets an error but leaves the job running and
  // the image untouched.
  Reply(8, Data().U8(0).U32(0).U8(1).U8(0x55));
  EXPECT_EQ(jobs.Error(), "Protocoll error: Unexpected read frame received");
  EXPECT_EQ(jobs.Current(), HEXLOAD_JOB_VALIDATE) << "not aborted";
  EXPECT_EQ(image.GetSize(), 0u);
}

// ---------------------------------------------------------------- compressed

class CompressedRead : public Transfers {
 protected:
  // On the HID target, reads go compressed: command 11 asks for the block size and code, 12
  // requests a block and gets a ratio back, and 13 fetches the parts of the stream.
  void SetUp() override { Target(HEXLOAD_TARGET_HID); }

  // Plays the boot loader from `flash` (at `base`): each block request is
  // compressed with zlib, its parts handed out as asked.
  void Serve(const Bytes& flash, std::uint32_t base) {
    Bytes stream;
    // The guard bounds the loop if the job never ends.
    for (int guard = 0; guard < 1000 && jobs.Count() > 0; ++guard) {
      const Sent sent = Last();
      if (sent.command == 12) {
        const std::uint32_t address = U32At(sent.data, 0);
        const std::uint32_t length = U32At(sent.data, 4);
        // This assumes every requested block lies inside `flash` as placed at `base`.
        const Bytes plain(flash.begin() + (address - base), flash.begin() + (address - base + length));
        stream = Stream(address, Zlib(plain));
        // The ratio is plain bytes per 100 stream bytes, with the 8 header bytes left out of the
        // stream size.
        Reply(12, Data().U32(static_cast<std::uint32_t>(length * 100 / (stream.size() - 8))));
      } else {
        ASSERT_EQ(sent.command, 13);
        const std::uint32_t offset = U32At(sent.data, 0);
        // The part size is the 16-bit little-endian count in bytes 4 and 5, cut to what is left of
        // the stream after `offset`.
        const std::size_t length =
            std::min<std::size_t>(sent.data[4] | (sent.data[5] << 8), stream.size() - offset);
        Reply(13, Bytes(stream.begin() + offset, stream.begin() + offset + length));
      }
    }
  }

  // Starts a read of `length` bytes at 0 with the parameters given, and
  // answers the block request with the stream.
  void ReadOneBlock(std::uint32_t signature, const Bytes& stream, std::uint32_t length = 65520) {
    image.Clear();
    jobs.ClearError();
    identity.SetRegion(2, {0, length});
    Start(HEXLOAD_JOB_READ);
    Reply(11, Data().U32(65520).U32(signature));
    Reply(12, Data().U32(100));
    // The stream is handed out in parts of at most 120 bytes for as long as the job keeps asking
    // with command 13.
    for (std::size_t offset = 0; jobs.Count() > 0 && Last().command == 13 && offset < stream.size();) {
      const std::size_t part = std::min<std::size_t>(120, stream.size() - offset);
      Reply(13, Bytes(stream.begin() + offset, stream.begin() + offset + part));
      offset += part;
    }
  }
};

TEST_F(CompressedRead, TenBytesAreOneBlock) {
  identity.SetRegion(2, {0x6000, 10});
  const Bytes flash = Noise(10);
  Start(HEXLOAD_JOB_READ);
  EXPECT_EQ(Take(), (std::vector<Sent>{{11, {}}}));
  Reply(11, Data().U32(65520).U32(CHexloadJobContext::kSignatureZlib));
  // The block request carries the address and the length, here the whole 10-byte region because
  // the block size 65520 is larger.
  EXPECT_EQ(Take(), (std::vector<Sent>{{12, Data().U32(0x6000).U32(10)}}));
  Reply(12, Data().U32(50));
  EXPECT_EQ(Take(), (std::vector<Sent>{{13, Data().U32(0).U16(120)}}));
  // The estimate is the stream bytes asked for times the ratio: 120 × 50 / 100 = 60 plain bytes,
  // which is capped at the 10 bytes of the region, giving 100.
  EXPECT_EQ(jobs.Progress(), 100) << "120 x 0.5 is more than the 10 bytes";
  Reply(13, Stream(0x6000, Zlib(flash)));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_FALSE(jobs.HasError());
  EXPECT_EQ(ImageBytes(image, 0x6000, 10), flash);
  EXPECT_EQ(image.GetSize(), 10u);
}

TEST_F(CompressedRead, BlocksInPartsWithProgressAtTheRatio) {
  identity.SetRegion(2, {0x9000, 300});
  const Bytes flash = Noise(300);
  Start(HEXLOAD_JOB_READ);
  // A block size of 128 splits the 300 bytes into blocks of 128, 128 and 44, which Serve answers
  // one after another.
  Reply(11, Data().U32(128).U32(CHexloadJobContext::kSignatureZlib));
  EXPECT_EQ(Last(), (Sent{12, Data().U32(0x9000).U32(128)}));
  Serve(flash, 0x9000);
  EXPECT_FALSE(jobs.HasError());
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_EQ(ImageBytes(image, 0x9000, 300), flash);
  EXPECT_EQ(image.GetSize(), 300u);

  image.Clear();
  Start(HEXLOAD_JOB_READ);
  Reply(11, Data().U32(128).U32(CHexloadJobContext::kSignatureZlib));
  // The first part asked is 120 stream bytes; 120 × 0.9 is 108 plain bytes, and 108 × 100 / 300
  // gives 36.
  Reply(12, Data().U32(90));  // 0.9 plain bytes per stream byte
  EXPECT_EQ(jobs.Progress(), 36) << "108 of 300 bytes";
}

TEST_F(CompressedRead, RunLengthBlock) {
  const Bytes literals = Ascending(200);
  // Three equal bytes followed by a count byte add that many more copies: 0x41 three times with
  // count 5 gives 8 bytes of 0x41, so 200 + 8 + 1 = 209 bytes.
  const Bytes rle = Data().Raw(literals).Raw({0x41, 0x41, 0x41, 0x05, 0x42});
  ReadOneBlock(CHexloadJobContext::kSignatureRle, Stream(0, rle), 209);
  EXPECT_FALSE(jobs.HasError());
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_EQ(ImageBytes(image, 0, 209), Data().Raw(literals).Raw(Bytes(8, 0x41)).U8(0x42));
  EXPECT_EQ(image.GetSize(), 209u);
}

// A block that decodes to more than asked for gives the bytes asked for and
// drops the rest: the run-length code cannot write 3 + 256 equal bytes at a
// block's end, and a boot loader sends them 256 copies longer. The next
// block is read where it was asked for, whole.
TEST_F(CompressedRead, BlocksThatDecodeToMoreGiveTheLengthAskedFor) {
  const struct {
    const char* what;
    std::uint32_t signature;
    Bytes compressed;
    Bytes plain;  // what was asked for
  } cases[] = {
      {"run at the block's end",
       CHexloadJobContext::kSignatureRle,
       {0x41, 0x41, 0x41, 0x00, 0x41},
       Bytes(259, 0x41)},
      {"run at the end after literals", CHexloadJobContext::kSignatureRle,
       Data().Raw(Ascending(40)).Raw({0x41, 0x41, 0x41, 0x00, 0x41}),
       Data().Raw(Ascending(40)).Raw(Bytes(259, 0x41))},
      {"beyond the plain buffer", CHexloadJobContext::kSignatureRle,
       Data().Raw({0x41, 0x41, 0x41, 0xFF}).Raw(Bytes(255, 0x41)).U8(0x42), Bytes(100, 0x41)},
      {"zlib, one byte more", CHexloadJobContext::kSignatureZlib, Zlib(Ascending(101)), Ascending(100)},
      {"zlib, beyond the plain buffer", CHexloadJobContext::kSignatureZlib, Zlib(Bytes(70000, 0)),
       Bytes(65520, 0)},
  };
  for (const auto& c : cases) {
    const auto asked = static_cast<std::uint32_t>(c.plain.size());
    const Bytes next = Ascending(50);
    image.Clear();
    // The region is 50 bytes longer than the first block, so a second block of 50 must follow.
    identity.SetRegion(2, {0x8000, asked + 50});
    Start(HEXLOAD_JOB_READ);
    // The block size equals the plain length, so the first block is asked for exactly as `plain`.
    Reply(11, Data().U32(asked).U32(c.signature));
    Reply(12, Data().U32(100));
    const Bytes stream = Stream(0x8000, c.compressed);
    for (std::size_t offset = 0; Last().command == 13 && offset < stream.size(); offset += 120) {
      Reply(13, Bytes(stream.begin() + offset, stream.begin() + std::min(offset + 120, stream.size())));
    }
    // The next request starts right at 0x8000 + asked for 50 bytes, which shows the surplus of the
    // first block was dropped rather than stored.
    ASSERT_EQ(Last(), (Sent{12, Data().U32(0x8000 + asked).U32(50)})) << c.what << ": " << jobs.Error();
    Reply(12, Data().U32(100));
    // The second block is sent in the same code as the first.
    Reply(13, Stream(0x8000 + asked, c.signature == CHexloadJobContext::kSignatureZlib ? Zlib(next) : next));
    EXPECT_EQ(jobs.Count(), 0) << c.what;
    EXPECT_FALSE(jobs.HasError()) << c.what << ": " << jobs.Error();
    EXPECT_EQ(ImageBytes(image, 0x8000, static_cast<int>(asked)), c.plain) << c.what;
    EXPECT_EQ(ImageBytes(image, 0x8000 + asked, 50), next) << c.what;
    EXPECT_EQ(image.GetSize(), asked + 50u) << c.what;
  }
}

TEST_F(CompressedRead, BlocksThatAreShortOrBrokenAreRefused) {
  Bytes broken = Zlib(Noise(500));
  // Flipping the first byte breaks the zlib header, so inflating fails.
  broken[0] ^= 0xFF;
  const struct {
    std::uint32_t signature;
    Bytes stream;
    const char* error;
  } cases[] = {
      {CHexloadJobContext::kSignatureZlib, Stream(0, broken), "Read block at 0 could not be decompressed"},
      {CHexloadJobContext::kSignatureZlib, Data().U32(0).U32(102381).U32(0),
       "Read block at 0: compressed data exceeds 102380 bytes"},
      {CHexloadJobContext::kSignatureZlib, Stream(0, Zlib(Bytes(99, 0))),
       "Read block at 0 decodes to 99 bytes instead of 100"},
      {CHexloadJobContext::kSignatureRle, Stream(0, Ascending(99)),
       "Read block at 0 decodes to 99 bytes instead of 100"},
  };
  for (const auto& c : cases) {
    // Each case asks for 100 bytes; a refused block adds nothing to the image.
    ReadOneBlock(c.signature, c.stream, 100);
    EXPECT_EQ(jobs.Error(), c.error);
    EXPECT_EQ(jobs.Count(), 0);
    EXPECT_EQ(image.GetSize(), 0u);
  }

  // More stream bytes than the block can hold, in parts longer than asked.
  ReadOneBlock(CHexloadJobContext::kSignatureZlib, Data().U32(0).U32(102380), 65520);
  for (int i = 0; i < 200 && jobs.Count() > 0; ++i) Reply(13, Bytes(1000, 0));
  EXPECT_EQ(jobs.Error(), "Read block at 0: compressed data exceeds 102380 bytes");
}

TEST_F(CompressedRead, Failures) {
  identity.SetRegion(2, {0, 100});
  // Block sizes above 65520, or of 0, and unknown codes are refused, and the code is printed as
  // its four characters; a 6-byte reply lacks the 8 bytes needed.
  const std::pair<Bytes, const char*> parameters[] = {
      {Data().U32(70000).U32(CHexloadJobContext::kSignatureZlib),
       "Read Compression parameters not supported: Size = 70000, Signature: BILZ"},
      {Data().U32(4096).Text("ABCD"),
       "Read Compression parameters not supported: Size = 4096, Signature: ABCD"},
      {Data().U32(0).U32(CHexloadJobContext::kSignatureRle),
       "Read Compression parameters not supported: Size = 0, Signature: ELR_"},
      {Data().U32(4096).U16(0), "Reply to command 11 too short: 6 bytes"},
  };
  for (const auto& [reply, text] : parameters) {
    Start(HEXLOAD_JOB_READ);
    Reply(11, reply);
    EXPECT_EQ(jobs.Error(), text);
    EXPECT_EQ(jobs.Count(), 0);
  }

  const std::pair<int, const char*> acknowledged[] = {
      {11, "Initialization of reading failed"},
      {12, "Initialization of reading failed !"},
      {13, "Reading failed !"},
  };
  // An acknowledgement in place of the reply fails each step; the earlier replies first bring the
  // job to the command under test.
  for (auto [command, text] : acknowledged) {
    Start(HEXLOAD_JOB_READ);
    if (command >= 12) Reply(11, Data().U32(4096).U32(CHexloadJobContext::kSignatureZlib));
    if (command >= 13) Reply(12, Data().U32(100));
    ASSERT_EQ(Last().command, command);
    Ack();
    EXPECT_EQ(jobs.Error(), text);
    EXPECT_EQ(jobs.Count(), 0);
  }

  Start(HEXLOAD_JOB_READ);
  Reply(11, Data().U32(4096).U32(CHexloadJobContext::kSignatureZlib));
  // The ratio reply needs 4 bytes.
  Reply(12, Data().U16(100));
  EXPECT_EQ(jobs.Error(), "Reply to command 12 too short: 2 bytes");
  Start(HEXLOAD_JOB_READ);
  Reply(11, Data().U32(4096).U32(CHexloadJobContext::kSignatureZlib));
  Reply(12, Data().U32(100));
  Reply(13);
  EXPECT_EQ(jobs.Error(), "Reply to command 13 too short: 0 bytes");
}

}  // namespace
