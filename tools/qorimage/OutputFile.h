// A file that replaces its destination only once it is complete: written to a
// temporary file beside it and renamed over it on Commit. A destination that
// is a device, FIFO or socket is written directly instead: renaming over it
// would replace the node itself (/dev/null, /dev/stdout).
#pragma once

#include <string>

namespace qorimage {

class OutputFile {
 public:
  explicit OutputFile(std::string path) : m_path(std::move(path)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file (or opens the device); false with Error() set.
  bool Open();
  int fd() const { return m_fd; }
  // Closes the temporary file and moves it to the destination (closes the
  // device).
  bool Commit();
  const std::string& Error() const { return m_error; }

 private:
  std::string m_path;
  std::string m_temporary;
  std::string m_error;
  int m_fd = -1;
};

}  // namespace qorimage
