// Writes a program file with an update package appended: the program's
// bytes, the data of every entry back to back, the table, the entry count.
#pragma once

#include <string>
#include <vector>

#include "EntryFields.h"

class CPackageWriter {
 public:
  // Writes `outPath` from the program `inPath` and the checked `entries`,
  // with the program's permission bits. OUT gets the package only complete
  // and only after the updater's reader has read it back (see
  // tools/support/OutputFile.h for symbolic links, devices and pipes). On
  // failure returns false with `error` naming the file and the reason, and
  // leaves OUT as it was.
  bool Write(const std::string& inPath, const std::string& outPath, const std::vector<EntryFields>& entries,
             std::string& error);
};
