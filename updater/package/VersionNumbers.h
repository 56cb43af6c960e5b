// Version texts of the package entries and of the remote, as numbers.
//
// A firmware version reads "App. 2.5.10.1", a configuration version "3.0".
// Both become five signed numbers for comparing; the firmware's downgrade
// limit may instead be "NO LIMIT".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using VersionNumbers = std::array<std::int32_t, 5>;

inline constexpr std::string_view kNoLimit = "NO LIMIT";

// Parses from the character after the first space (from the start when
// there is none): dot-separated decimal components, each read like atoi
// (leading blanks, optional sign, digits up to the first non-digit, 0 when
// there are none; out-of-range values saturate). Missing components are 0,
// components after the fifth are ignored. The text ends at a NUL.
VersionNumbers ParseVersion(std::string_view text);

// 0 when equal; otherwise ±(i + 1) for the first differing position i,
// negative when `a` is older (smaller) there.
int CompareVersions(const VersionNumbers& a, const VersionNumbers& b);

// True only for exactly "NO LIMIT": case and blanks count.
inline bool IsNoLimit(std::string_view limit) {
  return limit == kNoLimit;
}
