// The table of an update package, read from the end of a file and checked
// before anything of it is used.
//
// Most files carry no package (the updater's own executable without one is
// the everyday case), so the last four bytes are anything at all. The table
// counts as a package only when the count is at least 1, the table fits in
// the file, and every entry's data lies in the file before the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/package/CPackageFile.h"
#include "updater/package/PackageEntry.h"

// The entries that name one product.
struct PackageSelection {
  bool matched = false;  // some entry, of any kind, names the product
  std::optional<PackageEntry> firmware;
  std::optional<PackageEntry> config;
};

class CPackageTable {
 public:
  // Reads and checks the trailer of `file`. On failure returns false, keeps
  // no entries, and Error() says what is wrong and where.
  bool Read(const CPackageFile& file);

  // The entries in table order, from the start of the table.
  const std::vector<PackageEntry>& Entries() const { return m_entries; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(m_entries.size()); }
  // File offset of the table's first entry.
  std::uint64_t TableStart() const { return m_tableStart; }
  const std::string& Error() const { return m_error; }

  // Entries whose model list contains `productName` (case-sensitive
  // substring; the empty name matches every entry). Of several matching
  // entries of one kind, the one nearest the start of the table is taken.
  PackageSelection Select(const std::string& productName) const;

 private:
  bool Fail(std::string error);

  std::vector<PackageEntry> m_entries;
  std::uint64_t m_tableStart = 0;
  std::string m_error;
};
