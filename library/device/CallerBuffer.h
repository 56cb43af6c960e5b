// Result texts go into buffers that belong to the caller and carry no size.
#pragma once

#include <cstring>
#include <string>

// Writes `text` with its terminating NUL; a null buffer receives nothing.
inline void CopyToCaller(char* buffer, const std::string& text) {
  if (buffer == nullptr) return;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}
