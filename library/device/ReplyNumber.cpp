/*
 * Parses with strtoll and clamps to the int range, so "99999999999" yields INT_MAX instead of
 * wrapping.
 */
#include "library/device/ReplyNumber.h"

#include <climits>
#include <cstdlib>

int ReplyNumber(const char* text) {
  if (text == nullptr) return 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
