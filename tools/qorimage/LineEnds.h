// Line ends of text image files. The library's loader wants every line to end
// in two characters (CR LF); many tools write a single LF. This module names
// what a file uses and offers the file again with CR LF line ends.
#pragma once

#include <string>
#include <thread>

namespace qorimage {

struct LineEndCount {
  long long pairs = 0;  // CR LF, LF CR, CR CR or LF LF
  long long loneLf = 0;
  long long loneCr = 0;
  char firstPair[2] = {0, 0};

  bool HasSingle() const { return loneLf > 0 || loneCr > 0; }
  // "CR LF", "LF", "CR", "mixed" or "none".
  std::string Describe() const;
};

// Counts the line ends of the file behind `fd` (read from offset 0, the
// file position stays); with `firstOnly` it stops at the first one.
LineEndCount CountLineEnds(int fd, bool firstOnly = false);

// Streams the file behind `fd` (from offset 0) through a pipe with every line
// end (CR LF, a single LF or a single CR) written as CR LF, so the line
// numbers stay those of the file.
class CrLfStream {
 public:
  explicit CrLfStream(int fd);
  ~CrLfStream();
  CrLfStream(const CrLfStream&) = delete;
  CrLfStream& operator=(const CrLfStream&) = delete;

  // The read end of the pipe, or -1 when it could not be created.
  int fd() const { return m_readEnd; }

 private:
  void Pump(int source);

  int m_readEnd = -1;
  int m_writeEnd = -1;
  std::thread m_pump;
};

}  // namespace qorimage
