#include "updater/package/CPackageTable.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

constexpr std::uint32_t kEntriesPerRead = 256;  // 18 KiB of table

std::string Hex(std::uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 0xf]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// Reads and checks the `count` entries from `tableStart` on, appending them
// to `entries` when given. "" or what is wrong with the first bad one.
std::string ReadEntries(const CPackageFile& file, std::uint64_t tableStart, std::uint32_t count,
                        std::vector<PackageEntry>* entries) {
  std::array<std::uint8_t, kEntriesPerRead * kPackageEntrySize> block{};
  for (std::uint32_t first = 0; first < count; first += kEntriesPerRead) {
    const std::uint32_t inBlock = std::min<std::uint32_t>(kEntriesPerRead, count - first);
    const std::uint64_t blockAt = tableStart + std::uint64_t{first} * kPackageEntrySize;
    const std::size_t blockSize = std::size_t{inBlock} * kPackageEntrySize;
    if (file.ReadAt(blockAt, block.data(), blockSize) != blockSize) {
      return "table at offset " + Hex(tableStart) + ": read failed";
    }
    for (std::uint32_t j = 0; j < inBlock; ++j) {
      const std::uint32_t i = first + j;
      const PackageEntry entry = PackageEntry::FromBytes(std::span<const std::uint8_t, kPackageEntrySize>(
          block.data() + std::size_t{j} * kPackageEntrySize, kPackageEntrySize));
      const std::uint64_t end = std::uint64_t{entry.offset} + entry.size;
      if (end > tableStart) {
        return "entry " + std::to_string(i + 1) + " of " + std::to_string(count) + " (at offset " +
               Hex(tableStart + std::uint64_t{i} * kPackageEntrySize) + "): data at offset " +
               Hex(entry.offset) + " with size " + std::to_string(entry.size) + " ends at " + Hex(end) +
               ", expected to end by the table start " + Hex(tableStart);
      }
      if (entries != nullptr) entries->push_back(entry);
    }
  }
  return {};
}

}  // namespace

bool CPackageTable::Fail(std::string error) {
  m_entries.clear();
  m_tableStart = 0;
  m_error = std::move(error);
  return false;
}

bool CPackageTable::Read(const CPackageFile& file) {
  m_entries.clear();
  m_tableStart = 0;
  m_error.clear();

  const std::uint64_t fileSize = file.Size();
  if (fileSize < kPackageCountSize + kPackageEntrySize) {
    return Fail("file is " + std::to_string(fileSize) + " bytes, too short for a package (at least " +
                std::to_string(kPackageCountSize + kPackageEntrySize) + " bytes)");
  }
  const std::uint64_t countAt = fileSize - kPackageCountSize;
  std::array<std::uint8_t, kPackageCountSize> countBytes{};
  if (file.ReadAt(countAt, countBytes.data(), countBytes.size()) != countBytes.size()) {
    return Fail("entry count at offset " + Hex(countAt) + ": read failed");
  }
  const std::uint32_t count = std::uint32_t{countBytes[0]} | std::uint32_t{countBytes[1]} << 8 |
                              std::uint32_t{countBytes[2]} << 16 | std::uint32_t{countBytes[3]} << 24;
  const std::uint64_t maxCount = countAt / kPackageEntrySize;
  // The count is kept as a signed 32-bit number, so anything from 2^31 on is
  // negative and refused as well.
  if (count < 1 || count > maxCount || count > 0x7fffffffu) {
    return Fail("entry count at offset " + Hex(countAt) + " is " + std::to_string(count) +
                ", expected 1 to " + std::to_string(maxCount) + " for a file of " + std::to_string(fileSize) +
                " bytes");
  }

  const std::uint64_t tableStart = countAt - std::uint64_t{count} * kPackageEntrySize;
  // The entries are read a block at a time and checked twice over: once
  // before anything is kept, so that a table that is not borne out (a file
  // that carries no package but whose size allows the count) costs one block
  // of memory wherever its first bad entry lies, then again as they are kept.
  std::vector<PackageEntry> entries;
  for (const bool keep : {false, true}) {
    if (std::string error = ReadEntries(file, tableStart, count, keep ? &entries : nullptr); !error.empty()) {
      return Fail(std::move(error));
    }
  }
  m_entries = std::move(entries);
  m_tableStart = tableStart;
  return true;
}

PackageSelection CPackageTable::Select(const std::string& productName) const {
  PackageSelection selection;
  // Walk from the end of the table towards its start, each match replacing
  // the one before: the entry nearest the start wins.
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    if (it->Models().find(productName) == std::string::npos) continue;
    selection.matched = true;
    if (it->kind == kPackageKindFirmware) selection.firmware = *it;
    if (it->kind == kPackageKindConfig) selection.config = *it;
  }
  return selection;
}
