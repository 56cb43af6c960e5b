/*
 * Converts a 72-byte table entry to and from its fields at fixed offsets, decoding each number
 * little-endian byte by byte, and stores and reads the fixed-width NUL-padded text fields.
 */
#include "updater/package/PackageEntry.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets in an entry: three 20-byte texts and three u32 numbers; the kind at 68 plus 4 bytes
// ends exactly at 72.
constexpr std::size_t kModelsAt = 0;
constexpr std::size_t kSizeAt = 20;
constexpr std::size_t kOffsetAt = 24;
constexpr std::size_t kVersionAt = 28;
constexpr std::size_t kLimitAt = 48;
constexpr std::size_t kKindAt = 68;

// Bytes 01 00 00 00 give 1, whatever the host's byte order.
std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void PutU32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

PackageEntry PackageEntry::FromBytes(std::span<const std::uint8_t, kPackageEntrySize> bytes) {
  PackageEntry entry;
  const std::uint8_t* p = bytes.data();
  // Text fields are copied raw, NULs and any bytes after them included, so ToBytes gives back the
  // same 72 bytes.
  std::memcpy(entry.models, p + kModelsAt, kPackageTextFieldSize);
  entry.size = GetU32(p + kSizeAt);
  entry.offset = GetU32(p + kOffsetAt);
  std::memcpy(entry.version, p + kVersionAt, kPackageTextFieldSize);
  std::memcpy(entry.limit, p + kLimitAt, kPackageTextFieldSize);
  entry.kind = GetU32(p + kKindAt);
  return entry;
}

std::array<std::uint8_t, kPackageEntrySize> PackageEntry::ToBytes() const {
  std::array<std::uint8_t, kPackageEntrySize> bytes{};
  std::uint8_t* p = bytes.data();
  std::memcpy(p + kModelsAt, models, kPackageTextFieldSize);
  PutU32(p + kSizeAt, size);
  PutU32(p + kOffsetAt, offset);
  std::memcpy(p + kVersionAt, version, kPackageTextFieldSize);
  std::memcpy(p + kLimitAt, limit, kPackageTextFieldSize);
  PutU32(p + kKindAt, kind);
  return bytes;
}

void PackageEntry::SetField(char (&field)[kPackageTextFieldSize], std::string_view text) {
  // Clearing the field first pads a short text with NULs; a 20-byte text leaves no NUL, which
  // FieldText allows.
  std::memset(field, 0, kPackageTextFieldSize);
  std::memcpy(field, text.data(), std::min(text.size(), kPackageTextFieldSize));
}

std::string PackageEntry::FieldText(const char (&field)[kPackageTextFieldSize]) {
  const char* end = static_cast<const char*>(std::memchr(field, '\0', kPackageTextFieldSize));
  return std::string(field, end ? end : field + kPackageTextFieldSize);
}
