// The run-length code of read-back blocks: runs, counts with extension
// bytes, the ends of the input, and the output limit (a block that decodes
// to more gives its first bytes).
#include <gtest/gtest.h>

#include "TransfersFixture.h"
#include "library/flash/HexloadRle.h"

namespace {

using transfers_test::Bytes;

Bytes Copies(std::uint8_t byte, std::size_t count) {
  return Bytes(count, byte);
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Decode(const Bytes& input, std::size_t capacity = 70000) {
  Bytes output(capacity);
  std::size_t length = 0;
  EXPECT_TRUE(HexloadRleDecode(input.data(), input.size(), output.data(), output.size(), &length));
  output.resize(length);
  return output;
}

TEST(HexloadRle, DecodesRunsAndTheEndsOfTheInput) {
  struct Case {
    const char* what;
    Bytes input;
    Bytes output;
  };
  const Case cases[] = {
      {"count 5", {0x41, 0x41, 0x41, 0x05, 0x42}, Copies(0x41, 8) + Bytes{0x42}},
      {"count 0 extended once", {0x41, 0x41, 0x41, 0x00, 0x41, 0x42}, Copies(0x41, 259) + Bytes{0x42}},
      {"count 0", {0x41, 0x41, 0x41, 0x00, 0x42}, Copies(0x41, 3) + Bytes{0x42}},
      {"count byte equal to the run byte", {0x41, 0x41, 0x41, 0x41, 0x42}, Copies(0x41, 68) + Bytes{0x42}},
      {"literals only", {1, 2, 2, 3, 3, 1}, {1, 2, 2, 3, 3, 1}},
      {"ends after the triple", {7, 0x41, 0x41, 0x41}, Bytes{7} + Copies(0x41, 3)},
      {"ends after the count", {0x41, 0x41, 0x41, 0x03}, Copies(0x41, 6)},
      {"ends extending a count of 261", {0x41, 0x41, 0x41, 0x05, 0x41}, Copies(0x41, 3 + 261)},
      // Kept as the encoders know it: 256 copies more.
      {"ends extending a count of 256", {0x41, 0x41, 0x41, 0x00, 0x41}, Copies(0x41, 3 + 512)},
      {"ends extending a count of 512", {0x41, 0x41, 0x41, 0x00, 0x41, 0x41}, Copies(0x41, 3 + 768)},
      // After a run the two previous literals are the run byte and the
      // ending byte: 42 42 42 makes the next triple, 41 41 does not.
      {"ending byte opens the next triple",
       {0x41, 0x41, 0x41, 0x01, 0x42, 0x42, 0x42, 0x02, 0x43},
       Copies(0x41, 4) + Copies(0x42, 5) + Bytes{0x43}},
      {"no triple across a run",
       {0x41, 0x41, 0x41, 0x00, 0x42, 0x41, 0x41, 0x09},
       Copies(0x41, 3) + Bytes{0x42, 0x41, 0x41, 0x09}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.input), c.output) << c.what;
}

TEST(HexloadRle, OutputBeyondItsCapacityIsCutThere) {
  const Bytes input{0x40, 0x41, 0x41, 0x41, 0x05, 0x42};
  const Bytes whole = Decode(input);
  ASSERT_EQ(whole.size(), 10u);
  EXPECT_EQ(Decode(input, 10), whole) << "exactly fits";

  // Cut in a literal, in the triple, in the run and at the ending byte.
  for (std::size_t capacity : {0, 1, 3, 4, 8, 9}) {
    Bytes output(capacity + 4, 0xEE);
    std::size_t length = 99;
    EXPECT_FALSE(HexloadRleDecode(input.data(), input.size(), output.data(), capacity, &length)) << capacity;
    EXPECT_EQ(length, capacity);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + capacity),
              Bytes(whole.begin(), whole.begin() + capacity))
        << "the first " << capacity << " bytes";
    EXPECT_EQ(Bytes(output.begin() + capacity, output.end()), Bytes(4, 0xEE)) << "written past " << capacity;
  }

  // A count that no block can hold: 255 extension bytes ask for 65535+.
  const Bytes huge = Bytes{0x41, 0x41, 0x41, 0xFF} + Copies(0x41, 255) + Bytes{0x42};
  Bytes output(65520);
  std::size_t length = 0;
  EXPECT_FALSE(HexloadRleDecode(huge.data(), huge.size(), output.data(), output.size(), &length));
  EXPECT_EQ(length, output.size());
  EXPECT_EQ(output, Copies(0x41, 65520));
}

}  // namespace
