// Writing a whole buffer to a descriptor (a file, a pipe, a terminal), for
// every part of the tree that writes files or feeds a peer. One loop, so that
// short and interrupted writes are handled the same way everywhere.
#pragma once

#include <cstddef>

namespace qor::platform {

// Writes all `size` bytes to `fd`, going on after a short write and after a
// write interrupted by a signal. Returns 0, or the errno of the write that
// failed (EIO for a write that took nothing); what was written before the
// failure stays written. A non-blocking descriptor without room fails with
// EAGAIN: waiting for room is the caller's choice.
int WriteAll(int fd, const void* data, std::size_t size);

}  // namespace qor::platform
