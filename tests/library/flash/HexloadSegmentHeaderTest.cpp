// The segment header: fields, padding, sums and the blank-padded time stamp.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "TransfersFixture.h"
#include "library/flash/HexloadSegmentHeader.h"

namespace {

using Header = std::array<std::uint8_t, 56>;

// tm_year counts from 1900 and tm_mon from 0, so these fields give year 2026, month 3 and day 5,
// at 9:07:03.
std::tm FifthOfMarch2026() {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 7;
  when.tm_sec = 3;
  return when;
}

// Fails the test unless the builder returns 1, the value each successful build here gives.
Header Build(const char* id, const char* version, int payload, const std::tm& when = FifthOfMarch2026()) {
  Header header{};
  EXPECT_EQ(HexloadBuildSegmentHeaderAt(id, version, payload, when, header.data()), 1);
  return header;
}

std::string Field(const Header& header, int at, int size) {
  return std::string(reinterpret_cast<const char*>(header.data() + at), size);
}

TEST(HexloadSegmentHeader, BackupHeader) {
  const Header h = Build("BKUPCF", "01.00", 1000);
  EXPECT_EQ(Field(h, 0, 7), "SEGHEAD");
  // Byte 7 is the low byte of the sum of the seven marker bytes, and byte 15 likewise sums the
  // 0xFF-padded identifier field.
  EXPECT_EQ(h[7], (0x53 + 0x45 + 0x47 + 0x48 + 0x45 + 0x41 + 0x44) & 0xFF);
  EXPECT_EQ(Field(h, 8, 7), "BKUPCF\xFF");
  EXPECT_EQ(h[15], (0x42 + 0x4B + 0x55 + 0x50 + 0x43 + 0x46 + 0xFF) & 0xFF);
  EXPECT_EQ(Field(h, 16, 5), "01.00");
  EXPECT_EQ(Field(h, 21, 5), "01.00");
  EXPECT_EQ(Field(h, 26, 10), "2026- 3- 5");
  EXPECT_EQ(Field(h, 36, 8), " 9: 7: 3");
  EXPECT_EQ(h[44], 0x38);
  // The 32-bit word at offset 45 reads 1056, which is the payload of 1000 plus 56.
  EXPECT_EQ(transfers_test::U32At(transfers_test::Bytes(h.begin(), h.end()), 45), 1056u);
  EXPECT_EQ(Field(h, 49, 4), "\xFF\xFF\xFF\xFF");
  unsigned sum = 0;
  for (int i = 0; i < 53; ++i) sum += h[i];
  // Bytes 53 and 54 hold the 16-bit sum of bytes 0 to 52, low byte first.
  EXPECT_EQ(h[53] | (h[54] << 8), sum & 0xFFFF);
  EXPECT_EQ(h[55], 0xFF);
  EXPECT_EQ(HEXLOAD_SegmentHeaderSize(), 56);
}

TEST(HexloadSegmentHeader, TextsAreCutAndPadded) {
  const Header h = Build("CONFIGURATION", "1.2.3.4", 0);
  // An identifier longer than seven bytes is cut to seven, and the version text at offset 21 is
  // cut to five.
  EXPECT_EQ(Field(h, 8, 7), "CONFIGU");
  EXPECT_EQ(Field(h, 21, 5), "1.2.3");
  EXPECT_EQ(Field(h, 26, 1), "2") << "the identifier stays in its field";

  // A short identifier is padded with 0xFF, and a null version fills its field at offset 21 with
  // 0xFF.
  const Header shortId = Build("CF", nullptr, 0);
  EXPECT_EQ(Field(shortId, 8, 7), "CF\xFF\xFF\xFF\xFF\xFF");
  EXPECT_EQ(shortId[15], (0x43 + 0x46 + 5 * 0xFF) & 0xFF);
  EXPECT_EQ(Field(shortId, 21, 5), "\xFF\xFF\xFF\xFF\xFF");
}

TEST(HexloadSegmentHeader, TwoDigitFieldsAndWideYears) {
  std::tm when = FifthOfMarch2026();
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  Header h = Build("DB", "01.00", 0, when);
  // Two-digit values fill their slots, where smaller ones are blank-padded as in the backup
  // header.
  EXPECT_EQ(Field(h, 26, 10), "2026-12-31");
  EXPECT_EQ(Field(h, 36, 8), "23:59:58");

  when.tm_year = 12345 - 1900;
  h = Build("DB", "01.00", 0, when);
  // A five-digit year pushes the rest of the date along, and the field cuts it after ten
  // characters.
  EXPECT_EQ(Field(h, 26, 10), "12345-12-3") << "cut at the field's end";
  EXPECT_EQ(Field(h, 36, 8), "23:59:58");

  // Any time a caller hands over, up to the ends of int: the year and month
  // are counted on without overflowing.
  when.tm_year = INT_MAX;
  when.tm_mon = INT_MAX;
  h = Build("DB", "01.00", 0, when);
  // INT_MAX plus 1900 is 2147485547, whose ten digits fill the date field whole.
  EXPECT_EQ(Field(h, 26, 10), "2147485547");
  when.tm_year = INT_MIN;
  when.tm_mon = -1;
  h = Build("DB", "01.00", 0, when);
  // INT_MIN plus 1900 is -2147481748, of which only the first ten characters are kept.
  EXPECT_EQ(Field(h, 26, 10), "-214748174");
}

TEST(HexloadSegmentHeader, CurrentTimeStamp) {
  Header h{};
  EXPECT_EQ(HEXLOAD_BuildSegmentHeader("BKUPCF", "01.00", 1000, h.data()), 1);
  const std::string date = Field(h, 26, 10);
  EXPECT_GE(std::stoi(date.substr(0, 4)), 2024) << date;
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(Field(h, 36, 8)[2], ':');
  // A null output buffer makes the builder return 0.
  EXPECT_EQ(HEXLOAD_BuildSegmentHeader("BKUPCF", "01.00", 1000, nullptr), 0);
}

}  // namespace
