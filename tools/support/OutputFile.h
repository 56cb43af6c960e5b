// The output file of a tool, never seen half-written.
//
// Everything goes first into a staging file; Commit hands it over:
//  - a regular file (or a name that does not exist yet) is replaced by
//    renaming the staging file, made beside it, over it;
//  - a symbolic link is followed, and its target is treated as above, so the
//    link stays and its target is replaced (a dangling link gets its target
//    created);
//  - a device, FIFO or socket, and whatever a name under /proc stands for
//    (/dev/stdout, /dev/fd/N), is written to: the staging file, in $TMPDIR
//    (else /tmp), is copied into it. A regular file reached that way is
//    appended to, and cut back to its old length when the copy fails.
// A directory is refused. On any failure, and when the object goes without a
// Commit, the staging file is removed and the destination is left as it was
// (a device or pipe may have taken part of the bytes when the copy into it
// failed).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace qor::tools {

class OutputFile {
 public:
  // `path` as the user gave it; every message names it so.
  explicit OutputFile(std::string path) : m_path(std::move(path)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Finds the destination and creates the staging file (and opens a device
  // or pipe, so that one that cannot be opened fails before any work). A file
  // that replaces another gets `mode` as its permission bits when given, else
  // those of the file it replaces, else 0666 without the umask. False with
  // Error() set.
  bool Open(std::optional<mode_t> mode = std::nullopt);

  // Where the output is written, and the staging file's name (to read it back
  // before Commit).
  int fd() const { return m_fd; }
  const std::string& StagingPath() const { return m_staging; }

  // "PATH: cannot write: <reason of errnum>", for a write to fd() that failed.
  std::string WriteError(int errnum) const;
  // The same for a write that failed in code that reports failures only as a
  // text: writes on at the end of the staging file (which is discarded anyway)
  // until the file system says why, and names that reason; `reported` when it
  // does not fail again.
  std::string ProbeWriteError(const std::string& reported);

  // Makes the staged bytes the destination's. False with Error() set, the
  // destination left as it was.
  bool Commit();

  // The destination is written to in place rather than replaced.
  bool InPlace() const { return m_inPlace; }
  // The file that Commit replaced or created (symbolic links followed);
  // empty for an in-place destination.
  const std::string& ReplacedFile() const { return m_inPlace ? m_empty : m_target; }

  const std::string& Path() const { return m_path; }
  const std::string& Error() const { return m_error; }

 private:
  bool Fail(const std::string& what, int errnum);
  bool FindDestination();
  bool CopyIntoDestination();
  void Discard();

  std::string m_path;
  std::string m_target;   // the destination with symbolic links followed
  std::string m_staging;  // the staging file's name while it exists
  std::string m_error;
  std::string m_empty;
  int m_fd = -1;           // the staging file
  int m_destination = -1;  // an in-place destination
  bool m_inPlace = false;
  bool m_appendsToFile = false;  // the in-place destination is a regular file
  off_t m_oldLength = 0;         // its length before the copy
};

}  // namespace qor::tools
