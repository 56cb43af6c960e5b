/*
 * Calls ::write repeatedly, moving the cursor past each partial write, until the buffer is empty
 * or a write fails.
 */
#include "platform/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace qor::platform {

int WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that returns 0 would otherwise repeat forever.
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace qor::platform
