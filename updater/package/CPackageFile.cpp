/*
 * Opens a package file read-only, accepting only regular files, and reads from it at given
 * offsets; pread keeps no file position, so reads need no order between them.
 */
#include "updater/package/CPackageFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool CPackageFile::Open(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    // A failed Open leaves IsOpen false and Size 0, though m_path keeps the path that was tried.
    m_fd.Reset();
    m_size = 0;
    return false;
  };
  m_path = path;
  m_fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!m_fd.IsOpen()) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(m_fd.Get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  m_size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::size_t CPackageFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(m_fd.Get(), out + done, count - done, static_cast<off_t>(offset + done));
    // Interrupted reads are retried; the end of the file or an error stops the loop with what was
    // read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}
