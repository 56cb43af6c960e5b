/*
 * Checks both CRC-16 variants against bit-at-a-time references and known strings, so byte-by-byte
 * updates, block computes, the buffer call and runs of one byte must all agree. The references
 * take any start value, letting the block test also start from 0x1234.
 */
#include <gtest/gtest.h>

#include <string>

#include "ImageTestSupport.h"
#include "library/image/Crc16.h"

namespace {

// Bit-at-a-time references, independent of the tables.
std::uint16_t NormalReference(std::uint16_t c, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      // Shifts each message bit, top first, into the low end and XORs in 0x1021 when the bit
      // pushed out was set.
      const bool top = c & 0x8000;
      c = static_cast<std::uint16_t>((c << 1) | ((b >> bit) & 1));
      if (top) c ^= 0x1021;
    }
  }
  return c;
}

std::uint16_t ReflectedReference(std::uint16_t c, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) {
    // The byte goes in at the low end, then eight right shifts with 0x8408, which is 0x1021
    // bit-reversed.
    c ^= b;
    for (int bit = 0; bit < 8; ++bit) c = static_cast<std::uint16_t>((c & 1) ? (c >> 1) ^ 0x8408 : c >> 1);
  }
  return c;
}

TEST(Crc16, KnownValuesOfBothVariants) {
  struct Case {
    std::string text;
    std::uint16_t normal;
    std::uint16_t reflected;
  };
  for (const Case& c :
       {Case{"abc", 0xD278, 0x61DA}, Case{"123456789", 0xA69D, 0x6F91}, Case{"", 0xFFFF, 0xFFFF}}) {
    SCOPED_TRACE(c.text);
    for (auto [variant, expected] :
         {std::pair{Crc16Variant::kNormal, c.normal}, {Crc16Variant::kReflected, c.reflected}}) {
      // Zeroed first so the next check proves Crc16Init sets 0xFFFF.
      std::uint16_t byByte = 0;
      Crc16Init(byByte);
      EXPECT_EQ(byByte, 0xFFFF);
      for (char ch : c.text) Crc16Update(variant, byByte, static_cast<std::uint8_t>(ch));
      EXPECT_EQ(byByte, expected);
      EXPECT_EQ(
          Crc16Compute(variant, 0xFFFF, reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()),
          expected);
    }
    // Crc16Buffer takes no variant and must match the normal one from 0xFFFF.
    EXPECT_EQ(Crc16Buffer(c.text.data(), c.text.size()), c.normal);
  }
}

TEST(Crc16, SlicedBlocksAgreeWithBitwiseReference) {
  // Lengths either side of 16 and 32, plus large odd ones.
  for (std::size_t length : {1u, 15u, 16u, 17u, 31u, 33u, 255u, 1000u, 4099u}) {
    const auto data = qor::test::RandomBytes(length, static_cast<std::uint32_t>(length));
    for (std::uint16_t start : {std::uint16_t{0xFFFF}, std::uint16_t{0x1234}}) {
      SCOPED_TRACE(::testing::Message() << "length " << length << " start " << start);
      EXPECT_EQ(Crc16Compute(Crc16Variant::kNormal, start, data.data(), length),
                NormalReference(start, data));
      EXPECT_EQ(Crc16Compute(Crc16Variant::kReflected, start, data.data(), length),
                ReflectedReference(start, data));
    }
  }
}

TEST(Crc16, RunsOfOneByteAgreeWithFeedingThem) {
  // Count 0 leaves 0xFFFF unchanged; the others straddle 4096 and go past 65535.
  for (std::uint64_t count : {0ull, 1ull, 4095ull, 4096ull, 4097ull, 70000ull}) {
    for (std::uint8_t byte : {std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
      SCOPED_TRACE(::testing::Message() << count << " times " << int{byte});
      const std::vector<std::uint8_t> run(count, byte);
      EXPECT_EQ(Crc16ComputeRun(Crc16Variant::kNormal, 0xFFFF, byte, count), NormalReference(0xFFFF, run));
      EXPECT_EQ(Crc16ComputeRun(Crc16Variant::kReflected, 0xFFFF, byte, count),
                ReflectedReference(0xFFFF, run));
    }
  }
}

}  // namespace
