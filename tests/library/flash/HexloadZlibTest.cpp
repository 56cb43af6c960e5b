// zlib over buffers of a fixed capacity: a result that does not fit is
// reported, its first bytes filling the buffer and none written past it; a
// broken stream is told apart.
#include <gtest/gtest.h>

#include "TransfersFixture.h"
#include "library/flash/HexloadZlib.h"

namespace {

using transfers_test::Bytes;
using transfers_test::Noise;

// Gives the compressor 1024 bytes more than the input and fails unless it returns kOk. The vector
// is then trimmed to the length reported.
Bytes Compressed(const Bytes& plain) {
  Bytes out(plain.size() + 1024);
  std::size_t length = 0;
  EXPECT_EQ(HexloadCompress(plain.data(), plain.size(), out.data(), out.size(), &length),
            HexloadZlibResult::kOk);
  out.resize(length);
  return out;
}

TEST(HexloadZlib, LargestBlockRoundTrips) {
  Bytes plain(65520);
  // Dividing the index by 7 makes runs of seven equal bytes, so the compressed form is expected to
  // be smaller.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i / 7);
  const Bytes packed = Compressed(plain);
  EXPECT_LT(packed.size(), plain.size());

  Bytes out(65520);
  std::size_t length = 0;
  EXPECT_EQ(HexloadUncompress(packed.data(), packed.size(), out.data(), out.size(), &length),
            HexloadZlibResult::kOk);
  EXPECT_EQ(length, plain.size());
  EXPECT_EQ(out, plain);
}

TEST(HexloadZlib, ResultThatDoesNotFitIsCutAtTheCapacity) {
  Bytes plain(1000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i / 7);
  const Bytes packed = Compressed(plain);
  // Sixteen guard bytes of 0xEE past the 999-byte capacity show any write beyond it.
  Bytes out(999 + 16, 0xEE);
  std::size_t length = 0;
  // The plain data is 1000 bytes, one more than the capacity passed.
  EXPECT_EQ(HexloadUncompress(packed.data(), packed.size(), out.data(), 999, &length),
            HexloadZlibResult::kOverflow);
  EXPECT_EQ(length, 999u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 999), Bytes(plain.begin(), plain.begin() + 999))
      << "the stream's first bytes";
  EXPECT_EQ(Bytes(out.begin() + 999, out.end()), Bytes(16, 0xEE));

  const Bytes noise = Noise(4000);
  Bytes small(4000);
  // Compression also reports overflow, here when the output buffer is only as large as the input.
  EXPECT_EQ(HexloadCompress(noise.data(), noise.size(), small.data(), small.size(), &length),
            HexloadZlibResult::kOverflow)
      << "noise grows under compression";
}

TEST(HexloadZlib, BrokenStreamsAreCorrupt) {
  const Bytes packed = Compressed(Noise(3000));
  Bytes out(65520);
  std::size_t length = 0;
  // Dropping the last ten bytes leaves a stream that ends early.
  const Bytes cut(packed.begin(), packed.end() - 10);
  EXPECT_EQ(HexloadUncompress(cut.data(), cut.size(), out.data(), out.size(), &length),
            HexloadZlibResult::kCorrupt);
  Bytes garbled = packed;
  // Flipping every bit of the first byte breaks the zlib stream header.
  garbled[0] ^= 0xFF;
  EXPECT_EQ(HexloadUncompress(garbled.data(), garbled.size(), out.data(), out.size(), &length),
            HexloadZlibResult::kCorrupt);
  // A null, empty input counts as corrupt rather than as an empty result.
  EXPECT_EQ(HexloadUncompress(nullptr, 0, out.data(), out.size(), &length), HexloadZlibResult::kCorrupt);
}

}  // namespace
