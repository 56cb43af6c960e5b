// One entry of the update package's table, and the package trailer layout.
//
// The package lies at the end of the updater's executable file:
//   data regions ... | table of N entries of 72 bytes | N (u32 little-endian)
// Entries are read and written field by field, little-endian, whatever the
// host's byte order and structure layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr std::size_t kPackageEntrySize = 72;
constexpr std::size_t kPackageCountSize = 4;
constexpr std::size_t kPackageTextFieldSize = 20;

constexpr std::uint32_t kPackageKindFirmware = 0;  // Motorola S-record text, CR LF line ends
constexpr std::uint32_t kPackageKindConfig = 1;    // binary configuration file

struct PackageEntry {
  char models[kPackageTextFieldSize] = {};  // model names separated by single spaces
  std::uint32_t size = 0;                   // byte length of the data
  std::uint32_t offset = 0;                 // absolute file offset of the data
  char version[kPackageTextFieldSize] = {};
  char limit[kPackageTextFieldSize] = {};  // "NO LIMIT", an "App." version, or empty
  std::uint32_t kind = 0;

  static PackageEntry FromBytes(std::span<const std::uint8_t, kPackageEntrySize> bytes);
  std::array<std::uint8_t, kPackageEntrySize> ToBytes() const;

  // The text fields up to their NUL; a field without one is read as its
  // 20 bytes, never beyond.
  std::string Models() const { return FieldText(models); }
  std::string Version() const { return FieldText(version); }
  std::string Limit() const { return FieldText(limit); }

  // Stores `text` NUL-padded; the caller keeps it within the field (the
  // part that does not fit is dropped).
  static void SetField(char (&field)[kPackageTextFieldSize], std::string_view text);

  bool operator==(const PackageEntry&) const = default;

 private:
  static std::string FieldText(const char (&field)[kPackageTextFieldSize]);
};
