// Files and replies for the transfer tests of the device classes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/state/LastError.h"

// A folder of its own for the files of one test, removed with it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qortransferXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  // A file `name` with `bytes`; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Path(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A "GCFI" reply of `lines` lines ("Name: value", ended LF CR) with the
// capacity in line 8, the address in line 9 and the last used offset in
// line 10.
inline std::string GcfiReply(const std::string& capacity, int lines = 11,
                             const std::string& lastUsed = "4095") {
  const std::string values[] = {
      "Product: Pellam",       "Serial: 1",        "Hardware: C",          "Boot: 2.10",
      "Application: 1",        "Language: En",     "Display: 240",         "Flash: 4194304",
      "Capacity: " + capacity, "Address: 2097152", "LastUsed: " + lastUsed};
  std::string reply;
  for (int i = 0; i < lines; ++i) reply += values[i] + "\n\r";
  return reply;
}

