// What the transfer tests of the exports share: files of their own (a
// configuration with its "CF" segment header, a firmware image as
// S-records), the last error's text, and waiting for the remote's start-up
// report.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "qorcom.h"
#include "SRecordText.h"
#include "simulator/SegmentHeaders.h"

using Bytes = std::vector<std::uint8_t>;

// A folder of its own for the files of one test, removed with it.
class TransferFolder {
 public:
  TransferFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorexportsXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
  }
  ~TransferFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Write(const std::string& name, const std::string& text) const {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  std::string Path(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Random bytes below `values` (never 0xFF: blank flash reads FF, and a
// last byte of FF would not count as used).
inline Bytes RandomBytes(std::size_t size, unsigned seed, unsigned values = 255) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % values);
  return bytes;
}

// A configuration file: a segment "CF" (its header) and `payload` random
// bytes below `values`.
inline Bytes ConfigurationFile(std::size_t payload, unsigned seed, unsigned values = 255) {
  Bytes file = qor::sim::BuildSegmentHeader("CF", "01.00", static_cast<std::uint32_t>(payload), "2026- 3- 5",
                                            " 9: 7: 3");
  const Bytes bytes = RandomBytes(payload, seed, values);
  file.insert(file.end(), bytes.begin(), bytes.end());
  return file;
}

// `bytes` at `address` as S3 records of 32 bytes.
inline std::string SRecords(std::uint32_t address, const Bytes& bytes) {
  return qor::test::SRecordText(address, bytes);
}

inline std::string LastErrorText() {
  char text[128] = {};
  Tavix_GetLastError(text, 0);
  return text;
}

// Waits for the remote's start-up report on port 1 for up to `timeoutMs`.
inline std::string StartupReport(int type, unsigned timeoutMs = 3000) {
  char buffer[4200] = {};
  if (!Tavix_WaitForMessage(buffer, 1, type, timeoutMs)) return "(nothing: " + LastErrorText() + ")";
  return buffer;
}
