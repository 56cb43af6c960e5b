// A file opened read-only for reading an update package from it: the
// running updater (/proc/self/exe) or any file a tool names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"

class CPackageFile {
 public:
  // Opens `path` for reading; only regular files qualify. On failure returns
  // false and puts the reason into `error` (when given).
  bool Open(const std::string& path, std::string* error = nullptr);

  bool IsOpen() const { return m_fd.IsOpen(); }
  const std::string& Path() const { return m_path; }
  // Size of the file when it was opened.
  std::uint64_t Size() const { return m_size; }

  // Reads up to `count` bytes at `offset`; fewer only at the end of the file
  // or on a read error. Returns the number of bytes read.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;

 private:
  UniqueFd m_fd;
  std::string m_path;
  std::uint64_t m_size = 0;
};
