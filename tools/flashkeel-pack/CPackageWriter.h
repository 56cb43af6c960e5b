// Writes a program file with an update package appended: the program's
// bytes, the data of every entry back to back, the table, the entry count.
#pragma once

#include <string>
#include <vector>

#include "EntryFields.h"

class CPackageWriter {
 public:
  // Writes `outPath` from the program `inPath` and the checked `entries`.
  // OUT appears only complete (written beside it, then renamed over it),
  // with the program's permission bits, and is read back with the updater's
  // reader before the rename. On failure returns false with `error` set and
  // leaves OUT as it was.
  bool Write(const std::string& inPath, const std::string& outPath, const std::vector<EntryFields>& entries,
             std::string& error);
};
