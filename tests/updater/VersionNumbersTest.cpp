#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "updater/package/VersionNumbers.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(ParseVersion, ReadsDottedComponentsAfterTheFirstSpace) {
  const std::vector<std::pair<std::string, VersionNumbers>> cases = {
      {"App. 2.5.10.1", {2, 5, 10, 1, 0}},
      {"3.0", {3, 0, 0, 0, 0}},
      {"App. ", {0, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0}},
      {"1.2.3.4.5.6.7", {1, 2, 3, 4, 5}},
      {"App.2.5", {0, 2, 5, 0, 0}},  // no space: "App" is the first component
      {"App. 1..3", {1, 0, 3, 0, 0}},
      {"App. -1.+2. 3.x4.5y", {-1, 2, 3, 0, 5}},
      {"V 1.2 3.4", {1, 2, 4, 0, 0}},  // only the first space counts; "2 3" reads as 2
      {"App.  7.8", {7, 8, 0, 0, 0}},  // leading blank of a component skipped
      {"App. 2147483647.2147483648.99999999999", {kMax, kMax, kMax, 0, 0}},
      {"App. -2147483648.-2147483649.-99999999999", {kMin, kMin, kMin, 0, 0}},
      {std::string("App. 4.5\0.6", 11), {4, 5, 0, 0, 0}},  // the text ends at a NUL
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseVersion(text), expected) << "'" << text << "'";
  }
}

TEST(CompareVersions, GivesTheFirstDifferingPositionSignedByWhichIsOlder) {
  EXPECT_EQ(CompareVersions(ParseVersion("App. 2.5.10.1"), ParseVersion("App. 2.6.0.0")), -2);
  EXPECT_EQ(CompareVersions(ParseVersion("App. 2.5.10.1"), ParseVersion("App. 2.5.10.1")), 0);
  EXPECT_EQ(CompareVersions(ParseVersion("3.1"), ParseVersion("3.0")), 2);
  EXPECT_EQ(CompareVersions(ParseVersion("1.2.3.4.5"), ParseVersion("1.2.3.4.6")), -5);
  EXPECT_EQ(CompareVersions(ParseVersion("2.0"), ParseVersion("10.0")), -1);  // numbers, not text
  // Signed: a negative component is older than zero.
  EXPECT_EQ(CompareVersions(ParseVersion("0.-1"), ParseVersion("0.0")), -2);
  EXPECT_EQ(CompareVersions({kMin, 0, 0, 0, 0}, {kMax, 0, 0, 0, 0}), -1);
}

}  // namespace
