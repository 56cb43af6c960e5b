// Numbers as the image's messages print them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// "0x" and eight uppercase hex digits (more for values of 2^32 and up).
inline std::string Hex32(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

// Two uppercase hex digits of the low byte.
inline std::string Hex8(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}
