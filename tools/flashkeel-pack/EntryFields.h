// One --entry of the build command: its fields parsed from
// "models=M,kind=K,version=V[,limit=L],file=F" and checked.
#pragma once

#include <cstdint>
#include <string>

#include "updater/package/PackageEntry.h"

struct EntryFields {
  std::string models;
  std::uint32_t kind = 0;
  std::string version;
  std::string limit;
  std::string file;
  std::uint64_t fileSize = 0;  // measured by CheckFile

  // Parses and checks the fields (not the file). On failure returns false
  // with `error` saying which field is wrong, what came and what was expected.
  bool Parse(const std::string& text, std::string& error);

  // Checks that the file is a readable, non-empty regular file of a size a
  // package can hold, and that a firmware file looks like S-records.
  bool CheckFile(std::string& error);

  // The table entry for data placed at `offset`.
  PackageEntry ToEntry(std::uint32_t offset) const;
};
