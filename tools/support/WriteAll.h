// Writing a whole buffer to a descriptor, for the tools' own output.
#pragma once

#include <cstddef>

namespace qor::tools {

// Writes all `size` bytes, retrying short and interrupted writes. Returns 0,
// or the errno of the write that failed (EIO for a write that took nothing).
int WriteAll(int fd, const void* data, std::size_t size);

}  // namespace qor::tools
