// The image checksum over the range the boot loader checks.
#include <gtest/gtest.h>

#include "ImageTestSupport.h"

namespace {

using qor::test::Add;
using qor::test::RandomBytes;

// Two random 16-byte blocks at 0x100 and 0x120 leave a 16-byte gap at 0x110..0x11F and make 0x12F
// the last mapped byte.
class ImageChecksum : public ::testing::Test {
 protected:
  void SetUp() override {
    Add(m_image, 0x100, RandomBytes(16, 1));
    Add(m_image, 0x120, RandomBytes(16, 2));
  }

  static CHexFile::ChecksumInputs Inputs(Crc16Variant variant, std::uint32_t region1Start = 0,
                                         std::uint32_t region1Length = 0) {
    return {variant, region1Start, region1Length};
  }

  // The CRC of the bytes first..last-1 as the image reads them (0xFF in gaps).
  std::uint16_t Expected(Crc16Variant variant, std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
    // Starts from 0xFFFF and carries the CRC from one half-open range into the next, as region one
    // continues the main range.
    std::uint16_t crc = 0xFFFF;
    for (auto [from, to] : ranges) {
      std::vector<std::uint8_t> bytes(to - from);
      m_image.ReadRange(bytes.data(), from, static_cast<int>(bytes.size()), 0xFF);
      crc = Crc16Compute(variant, crc, bytes.data(), bytes.size());
    }
    return crc;
  }

  CHexFile m_image;
};

TEST_F(ImageChecksum, CoversFirstAddressUpToButNotIncludingTheLastMappedByte) {
  for (Crc16Variant variant : {Crc16Variant::kNormal, Crc16Variant::kReflected}) {
    // 0x100..0x12E: 47 bytes, 16 of them the gap's 0xFF.
    const std::uint16_t expected = Expected(variant, {{0x100, 0x12F}});
    EXPECT_EQ(m_image.ComputeChecksum(Inputs(variant)), expected);
    EXPECT_TRUE(m_image.IsChecksumValid());
    // Changing the last byte does not change the checksum, the one before does.
    const std::uint8_t last = static_cast<std::uint8_t>(~m_image.GetByte(0x12F));
    CHexFile copy;
    std::vector<std::uint8_t> bytes(0x30);
    // Only 0x2F bytes are read, so the copy matches the image everywhere but 0x12F, which holds
    // the inverted value.
    m_image.ReadRange(bytes.data(), 0x100, 0x2F, 0xFF);
    copy.AddData(0x100, 16, bytes.data());
    copy.AddData(0x120, 15, bytes.data() + 0x20);
    copy.AddData(0x12F, 1, &last);
    EXPECT_EQ(copy.ComputeChecksum(Inputs(variant)), expected);
  }
}

TEST_F(ImageChecksum, AddsRegionOneWithFillWhereTheImageHasNothing) {
  // Region one 0x10C..0x12B overlaps the gap, whose bytes count as 0xFF, and is fed after the main
  // range.
  EXPECT_EQ(m_image.GetChecksum(Inputs(Crc16Variant::kNormal, 0x10C, 0x20)),
            Expected(Crc16Variant::kNormal, {{0x100, 0x12F}, {0x10C, 0x12C}}));
}

TEST_F(ImageChecksum, EmptyAndOneByteImagesAddNothing) {
  CHexFile image;
  // No byte is fed, so the start value 0xFFFF comes back; with one byte the first address is the
  // last, leaving nothing before it.
  EXPECT_EQ(image.ComputeChecksum(Inputs(Crc16Variant::kNormal)), 0xFFFFu);
  const std::uint8_t byte = 0x12;
  image.AddData(0x5000, 1, &byte);
  EXPECT_EQ(image.ComputeChecksum(Inputs(Crc16Variant::kNormal)), 0xFFFFu);
}

TEST_F(ImageChecksum, CacheFollowsTheImageAndTheInputs) {
  const auto normal = Inputs(Crc16Variant::kNormal);
  const std::uint32_t first = m_image.GetChecksum(normal);
  EXPECT_TRUE(m_image.IsChecksumValid());
  EXPECT_EQ(m_image.GetChecksum(normal), first);

  const std::uint8_t byte = 0x00;
  // The last address becomes 0x130, so 0x12F joins the range and the cached value must go.
  m_image.AddData(0x130, 1, &byte);  // the former last byte now counts
  EXPECT_FALSE(m_image.IsChecksumValid());
  EXPECT_EQ(m_image.GetChecksum(normal), Expected(Crc16Variant::kNormal, {{0x100, 0x130}}));

  EXPECT_EQ(m_image.GetChecksum(Inputs(Crc16Variant::kReflected)),
            Expected(Crc16Variant::kReflected, {{0x100, 0x130}}));
  // Changing variant or region one recomputes, and the normal inputs afterwards give the normal
  // value again, not the last one cached.
  EXPECT_EQ(m_image.GetChecksum(Inputs(Crc16Variant::kReflected, 0x0, 4)),
            Expected(Crc16Variant::kReflected, {{0x100, 0x130}, {0x0, 0x4}}));
  EXPECT_EQ(m_image.GetChecksum(normal), Expected(Crc16Variant::kNormal, {{0x100, 0x130}}));

  m_image.Clear();
  EXPECT_FALSE(m_image.IsChecksumValid());
}

}  // namespace
