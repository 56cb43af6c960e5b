/*
 * Checks that a file opens and ends with a valid package table; for the running program the error
 * names its real path.
 */
#include "updater/package/PackageCheck.h"

#include <filesystem>

#include "updater/package/CPackageFile.h"
#include "updater/package/CPackageTable.h"

bool PackageReadable(const std::string& path, std::string& error) {
  CPackageFile file;
  if (!file.Open(path, &error)) return false;
  CPackageTable table;
  if (table.Read(file)) return true;
  std::string shown = path;
  if (path == kOwnProgram) {
    std::error_code ignored;
    shown = std::filesystem::read_symlink(path, ignored).string();
    // When the link can't be read, the message falls back to /proc/self/exe itself.
    if (shown.empty()) shown = path;
    error = shown + ": carries no update package (" + table.Error() + "); flashkeel-pack build appends one";
  } else {
    error = shown + ": no update package (" + table.Error() + ")";
  }
  return false;
}
