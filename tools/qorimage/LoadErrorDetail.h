// Explains a loader error in more detail than the loader's own message, from
// the line it names: the checksum that was expected, the column of a bad
// character.
#pragma once

#include <string>

namespace qorimage {

struct LoadError {
  int line = 0;         // 0 when the loader named no line
  std::string message;  // the loader's message
};

// Splits "Error in line N: message".
LoadError SplitLoadError(const std::string& text);

// Line `line` (1-based) of the file behind `fd`, read from offset 0. With
// `anySingleEnd` a single CR or LF ends a line too (as in a file read with
// CR LF line ends); otherwise only two-character line ends count, as the
// loader counts them.
std::string LineOfFile(int fd, int line, bool anySingleEnd);

// A short explanation of `error` on the text `line`, or "".
std::string ExplainLoadError(const LoadError& error, const std::string& line);

}  // namespace qorimage
