// The run-length code from both ends: the simulated boot loader's encoder
// and the library's decoder must agree on every run at the end of a block,
// where the decoder gives a count that is a non-zero multiple of 256 its
// extra 256 copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/flash/HexloadRle.h"
#include "simulator/RunLength.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Decode(const Bytes& input) {
  Bytes output(70000);
  std::size_t length = 0;
  EXPECT_TRUE(HexloadRleDecode(input.data(), input.size(), output.data(), output.size(), &length));
  output.resize(length);
  return output;
}

Bytes Encode(const Bytes& block) {
  return qor::sim::EncodeRunLength(block.data(), block.size());
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RunLengthCode, TheBootLoadersEncoderAndTheDecoderAgreeAtABlocksEnd) {
  struct Case {
    std::string what;
    Bytes input;   // what the decoder gets
    Bytes output;  // what it must give
  };
  std::vector<Case> cases = {
      {"41 41 41 05 42", {0x41, 0x41, 0x41, 0x05, 0x42}, Bytes(8, 0x41) + Bytes{0x42}},
      {"41 41 41 00 41 42", {0x41, 0x41, 0x41, 0x00, 0x41, 0x42}, Bytes(259, 0x41) + Bytes{0x42}},
      {"41 41 41 00 41 at the end", {0x41, 0x41, 0x41, 0x00, 0x41}, Bytes(3 + 512, 0x41)},
      {"41 41 41 00 41 41 at the end", {0x41, 0x41, 0x41, 0x00, 0x41, 0x41}, Bytes(3 + 768, 0x41)},
  };

  // Runs of three equal bytes up to several times 256 and their neighbours,
  // after what can come before a run: nothing, another byte, or a run of
  // another byte that the first byte of this run ends. The count byte is
  // the run's own byte in some of them (x = 0 with 259, x = 1 with 260).
  const std::size_t runs[] = {3,   4,   5,   255, 256, 257, 258, 259, 260, 261, 262,  511,  512,  513,
                              514, 515, 516, 517, 767, 768, 769, 770, 771, 772, 1027, 1028, 1029, 2051};
  const struct {
    const char* what;
    Bytes before;
  } contexts[] = {
      {"alone", {}},
      {"after another byte", {0x10, 0x20}},
      {"after a run that it ends", Bytes(7, 0x77)},
  };
  for (const std::size_t run : runs) {
    for (const std::uint8_t x : {0x00, 0x01, 0xFF}) {
      for (const auto& context : contexts) {
        const std::string what = std::to_string(run) + " x " + std::to_string(x) + " " + context.what;
        const Bytes block = context.before + Bytes(run, x);
        // The one run the code cannot write at the end: three and 256 more
        // come out 256 copies longer; the host takes the block's length.
        const std::size_t beyond = run == 3 + 256 ? 256 : 0;
        cases.push_back({what + ", at the end", Encode(block), block + Bytes(beyond, x)});
        const Bytes followed = block + Bytes{static_cast<std::uint8_t>(x ^ 0x80)};
        cases.push_back({what + ", then another byte", Encode(followed), followed});
      }
    }
  }

  for (const Case& c : cases) EXPECT_EQ(Decode(c.input), c.output) << c.what;
}

}  // namespace
