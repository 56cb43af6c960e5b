// The image checksum over the range the boot loader checks.
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "library/flash/HexloadIdentify.h"

namespace {

using qor::test::Add;
using qor::test::RandomBytes;

class ImageChecksum : public ::testing::Test {
 protected:
  void SetUp() override {
    HEXLOAD_SetBootStatus(0);
    HEXLOAD_SetRegion(0, {0x100, 0x10000});
    HEXLOAD_SetRegion(1, {0, 0});
    Add(m_image, 0x100, RandomBytes(16, 1));
    Add(m_image, 0x120, RandomBytes(16, 2));
  }
  void TearDown() override {
    HEXLOAD_SetBootStatus(3);
    for (int r = 0; r < kHexloadRegionCount; ++r) HEXLOAD_SetRegion(r, {0, 0});
    Crc16SetVariant(Crc16Variant::kNormal);
  }

  // The CRC of the bytes first..last-1 as the image reads them (0xFF in gaps).
  std::uint16_t Expected(Crc16Variant variant, std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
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
    Crc16SetVariant(variant);
    const std::uint16_t expected = Expected(variant, {{0x100, 0x12F}});
    EXPECT_EQ(m_image.ComputeChecksum(), expected);
    EXPECT_TRUE(m_image.IsChecksumValid());
    // Changing the last byte does not change the checksum, the one before does.
    const std::uint8_t last = static_cast<std::uint8_t>(~m_image.GetByte(0x12F));
    CHexFile copy;
    std::vector<std::uint8_t> bytes(0x30);
    m_image.ReadRange(bytes.data(), 0x100, 0x2F, 0xFF);
    copy.AddData(0x100, 16, bytes.data());
    copy.AddData(0x120, 15, bytes.data() + 0x20);
    copy.AddData(0x12F, 1, &last);
    EXPECT_EQ(copy.ComputeChecksum(), expected);
  }
}

TEST_F(ImageChecksum, AddsRegionOneWithFillWhereTheImageHasNothing) {
  HEXLOAD_SetRegion(1, {0x10C, 0x20});
  EXPECT_EQ(m_image.GetChecksum(), Expected(Crc16Variant::kNormal, {{0x100, 0x12F}, {0x10C, 0x12C}}));
}

TEST_F(ImageChecksum, IsZeroAndInvalidWithoutAReadyBootLoaderOrProgramArea) {
  HEXLOAD_SetRegion(0, {0x100, 0});
  EXPECT_EQ(m_image.GetChecksum(), 0u);
  EXPECT_FALSE(m_image.IsChecksumValid());

  HEXLOAD_SetRegion(0, {0x100, 0x10000});
  ASSERT_NE(m_image.GetChecksum(), 0u);
  HEXLOAD_SetBootStatus(2);  // identify timed out
  EXPECT_FALSE(m_image.IsChecksumValid());
  EXPECT_EQ(m_image.GetChecksum(), 0u);
}

TEST_F(ImageChecksum, EmptyAndOneByteImagesAddNothing) {
  CHexFile image;
  EXPECT_EQ(image.ComputeChecksum(), 0xFFFFu);
  const std::uint8_t byte = 0x12;
  image.AddData(0x5000, 1, &byte);
  EXPECT_EQ(image.ComputeChecksum(), 0xFFFFu);
}

TEST_F(ImageChecksum, CacheFollowsTheImageTheVariantAndTheRegions) {
  const std::uint32_t first = m_image.GetChecksum();
  EXPECT_TRUE(m_image.IsChecksumValid());
  EXPECT_EQ(m_image.GetChecksum(), first);

  const std::uint8_t byte = 0x00;
  m_image.AddData(0x130, 1, &byte);  // the former last byte now counts
  EXPECT_FALSE(m_image.IsChecksumValid());
  EXPECT_EQ(m_image.GetChecksum(), Expected(Crc16Variant::kNormal, {{0x100, 0x130}}));

  Crc16SetVariant(Crc16Variant::kReflected);
  EXPECT_FALSE(m_image.IsChecksumValid());
  EXPECT_EQ(m_image.GetChecksum(), Expected(Crc16Variant::kReflected, {{0x100, 0x130}}));

  HEXLOAD_SetRegion(1, {0x0, 4});
  EXPECT_FALSE(m_image.IsChecksumValid());
  EXPECT_EQ(m_image.GetChecksum(), Expected(Crc16Variant::kReflected, {{0x100, 0x130}, {0x0, 0x4}}));

  m_image.Clear();
  EXPECT_FALSE(m_image.IsChecksumValid());
}

}  // namespace
