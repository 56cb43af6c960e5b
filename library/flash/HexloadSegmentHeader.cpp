#include "library/flash/HexloadSegmentHeader.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kIdSize = 7;
constexpr int kVersionSize = 5;

std::uint8_t Sum8(const std::uint8_t* bytes, int count) {
  std::uint8_t sum = 0;
  for (int i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

// Copies at most `limit` characters of `text` (no terminator).
void CopyText(std::uint8_t* to, const char* text, int limit) {
  if (text == nullptr) return;
  for (int i = 0; i < limit && text[i] != '\0'; ++i) to[i] = static_cast<std::uint8_t>(text[i]);
}

void PutU32(std::uint8_t* to, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int HEXLOAD_SegmentHeaderSize() {
  return kHexloadSegmentHeaderSize;
}

int HexloadBuildSegmentHeaderAt(const char* id, const char* version, int payloadSize, const std::tm& when,
                                std::uint8_t* header) {
  if (header == nullptr) return 0;
  std::memset(header, 0xFF, kHexloadSegmentHeaderSize);
  std::memcpy(header, "SEGHEAD", 7);
  header[7] = Sum8(header, 7);
  CopyText(header + 8, id, kIdSize);
  header[15] = Sum8(header + 8, 7);
  std::memcpy(header + 16, "01.00", 5);
  CopyText(header + 21, version, kVersionSize);

  // Formatted into room of their own: a field wider than its width (a year
  // beyond 9999) is cut at the field's end instead of running over the next.
  char text[64];
  // Counted on in 64 bits: the caller's year or month may be at the end of int.
  std::snprintf(text, sizeof text, "%4lld-%2lld-%2d", when.tm_year + 1900LL, when.tm_mon + 1LL, when.tm_mday);
  std::memcpy(header + 26, text, 10);
  std::snprintf(text, sizeof text, "%2d:%2d:%2d", when.tm_hour, when.tm_min, when.tm_sec);
  std::memcpy(header + 36, text, 8);

  header[44] = kHexloadSegmentHeaderSize;
  PutU32(header + 45, static_cast<std::uint32_t>(payloadSize) + kHexloadSegmentHeaderSize);
  std::uint16_t sum = 0;
  for (int i = 0; i < 53; ++i) sum = static_cast<std::uint16_t>(sum + header[i]);
  header[53] = static_cast<std::uint8_t>(sum);
  header[54] = static_cast<std::uint8_t>(sum >> 8);
  return 1;
}

int HEXLOAD_BuildSegmentHeader(const char* id, const char* version, int payloadSize, std::uint8_t* header) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return HexloadBuildSegmentHeaderAt(id, version, payloadSize, local, header);
}
