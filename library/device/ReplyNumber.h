// Numbers inside reply texts.
#pragma once

#include <string>

// Decimal conversion of a reply field: leading white space skipped, an
// optional sign, digits up to the first non-digit; 0 when there are none.
// Out-of-range values saturate instead of overflowing.
int ReplyNumber(const char* text);
inline int ReplyNumber(const std::string& text) {
  return ReplyNumber(text.c_str());
}
