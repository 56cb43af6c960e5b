// Diagnostics of qorimage on stderr, each a line starting with the program name.
#pragma once

#include <cstdio>
#include <string>

namespace qorimage {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline void PrintError(const std::string& text) {
  std::fprintf(stderr, "qorimage: %s\n", text.c_str());
}

inline void PrintNote(const std::string& text) {
  std::fprintf(stderr, "qorimage: note: %s\n", text.c_str());
}

// A usage error with the hint that leads to the help.
inline int UsageError(const std::string& text) {
  PrintError(text);
  std::fprintf(stderr, "Try 'qorimage --help' for more information.\n");
  return kExitUsage;
}

}  // namespace qorimage
