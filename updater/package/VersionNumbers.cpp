/*
 * Parses version texts into five numbers and compares them position by position.
 */
#include "updater/package/VersionNumbers.h"

#include <limits>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi without its undefined overflow: saturates at the int32 limits.
std::int32_t ToInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // The negative limit is one larger, so "-2147483648" gives the int32 minimum; larger magnitudes
  // saturate at the limit.
  const std::int64_t limit = negative ? kMax + 1 : kMax;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // value is at most 2^31 before this step, so multiplying by 10 and adding a digit cannot
    // overflow int64.
    value = value * 10 + (text[i] - '0');
    if (value > limit) {
      value = limit;
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

VersionNumbers ParseVersion(std::string_view text) {
  VersionNumbers out{};
  text = text.substr(0, text.find('\0'));
  // For "App. 2.5" the text after the first space is "2.5", giving 2, 5, 0, 0, 0.
  const std::size_t space = text.find(' ');
  if (space != std::string_view::npos) text.remove_prefix(space + 1);

  std::size_t stored = 0;
  std::size_t start = 0;
  // Running i up to text.size() inclusive also reads the part after the last dot.
  for (std::size_t i = 0; i <= text.size() && stored < out.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      out[stored++] = ToInt32(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

int CompareVersions(const VersionNumbers& a, const VersionNumbers& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] < b[i]) return -static_cast<int>(i + 1);
    if (a[i] > b[i]) return static_cast<int>(i + 1);
  }
  return 0;
}
