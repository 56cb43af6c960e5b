/*
 * Writes an output file through a staging file, so nothing reaches the destination until Commit.
 * Open resolves the destination with FindDestination and creates the staging file with mkostemp;
 * the caller writes to the staging file, then calls Commit. A new name or a regular file is staged
 * beside the target, and Commit fsyncs the staging file and renames it over the target. A name
 * under /proc, or an existing non-regular file, is staged in the temporary directory, and Commit
 * copies the bytes into the destination, which Open already opened. Discard, also run by the
 * destructor, deletes a staging file that was not committed.
 */
#include "tools/support/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/WriteAll.h"

namespace qor::tools {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them
constexpr std::size_t kCopyBlock = 64 * 1024;

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

bool UnderProc(const std::string& realDir) {
  // rfind at position 0 tests for a prefix. The trailing slash keeps a name such as "/procfs" from
  // matching.
  return realDir == "/proc" || realDir.rfind("/proc/", 0) == 0;
}

}  // namespace

OutputFile::~OutputFile() {
  Discard();
  // Commit sets m_destination to -1 after closing it, so it is never closed twice.
  if (m_destination >= 0) ::close(m_destination);
}

bool OutputFile::Fail(const std::string& what, int errnum) {
  m_error = m_path + ": " + what;
  // errnum 0 is for messages that have no system error behind them, such as "is a directory".
  if (errnum != 0) m_error += std::string(": ") + std::strerror(errnum);
  return false;
}

void OutputFile::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_staging.empty()) ::unlink(m_staging.c_str());
  m_staging.clear();
}

std::string OutputFile::WriteError(int errnum) const {
  std::string text = m_path + ": cannot write";
  // In place the bytes are staged in the temporary directory: that is where
  // they could not go.
  if (m_inPlace) text += " its temporary copy in " + TemporaryDirectory();
  return text + ": " + std::strerror(errnum);
}

// Looks for the real cause of a vaguely reported write failure. It appends up to 64 zero blocks of
// kCopyBlock past the staging file's end. An errno from that attempt is reported; otherwise the
// reported text is used. The file is then cut back to its former size.
std::string OutputFile::ProbeWriteError(const std::string& reported) {
  struct stat info {};
  if (m_fd < 0 || ::fstat(m_fd, &info) != 0) return m_path + ": cannot write: " + reported;
  const std::vector<char> block(kCopyBlock, '\0');
  off_t at = info.st_size;
  int errnum = 0;
  for (int i = 0; i < 64 && errnum == 0;) {  // at most 4 MiB
    const ssize_t n = ::pwrite(m_fd, block.data(), block.size(), at);
    // An interrupted write is retried without counting it as a block.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) errnum = errno;
    // A zero-length write also ends the loop, so it cannot spin forever.
    if (n <= 0) break;
    at += n;
    ++i;
  }
  if (::ftruncate(m_fd, info.st_size) != 0) {
    // The staging file is discarded anyway.
  }
  return errnum != 0 ? WriteError(errnum) : m_path + ": cannot write: " + reported;
}

bool OutputFile::FindDestination() {
  std::string current = m_path;
  if (current.empty()) return Fail("cannot create", ENOENT);
  // Symlinks are followed by hand, at most kMaxLinks times, so that the real target's directory is
  // known; after that the result is ELOOP.
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    const std::size_t slash = current.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    // A path such as "out/" or "dir/.." names no file to create, so it is reported as a directory
    // or as ENOTDIR.
    if (name.empty() || name == "." || name == "..") {
      struct stat info {};
      if (::stat(current.c_str(), &info) != 0) return Fail("cannot create", errno);
      return S_ISDIR(info.st_mode) ? Fail("is a directory, expected a file", 0)
                                   : Fail("cannot create", ENOTDIR);
    }
    // realpath resolves only the directory, so that a symlink in the final name is handled by this
    // loop.
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (resolved == nullptr) return Fail("cannot create", errno);
    const std::string realDir = resolved;
    std::free(resolved);
    // A name under /proc stands for something open in a process (/dev/stdout
    // is /proc/self/fd/1): write to it, never rename over it.
    if (UnderProc(realDir)) {
      m_target = current;
      m_inPlace = true;
      return true;
    }
    // Checking for root avoids building "//name".
    const std::string full = (realDir == "/" ? "" : realDir) + "/" + name;
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0) {
      // ENOENT means a new file at full. A dangling symlink whose target's directory exists also
      // ends here.
      if (errno != ENOENT) return Fail("cannot create", errno);
      m_target = full;  // a new file
      return true;
    }
    if (S_ISLNK(info.st_mode)) {
      std::vector<char> link(PATH_MAX + 1);
      const ssize_t n = ::readlink(full.c_str(), link.data(), link.size());
      if (n < 0) return Fail("cannot create", errno);
      // A result that fills the whole buffer may have been cut short.
      if (static_cast<std::size_t>(n) >= link.size()) return Fail("cannot create", ENAMETOOLONG);
      const std::string to(link.data(), static_cast<std::size_t>(n));
      // A relative link counts from the link's real directory. For example, /a/out pointing to
      // ../b/f becomes /a/../b/f, and the next hop's realpath turns that into /b.
      current = to.front() == '/' ? to : realDir + "/" + to;
      continue;
    }
    if (S_ISDIR(info.st_mode)) return Fail("is a directory, expected a file", 0);
    m_target = full;
    // An existing device, pipe or socket must be written in place, because renaming over it would
    // replace it.
    m_inPlace = !S_ISREG(info.st_mode);
    return true;
  }
  return Fail("cannot create", ELOOP);
}

bool OutputFile::Open(std::optional<mode_t> mode) {
  if (!FindDestination()) return false;

  std::string pattern;
  if (m_inPlace) {
    struct stat info {};
    const bool regular = ::stat(m_target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    // O_APPEND makes a regular target under /proc receive the bytes after its contents.
    // m_oldLength remembers where to cut back if the copy fails.
    m_destination = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_APPEND : 0));
    if (m_destination < 0) return Fail("cannot open", errno);
    if (::fstat(m_destination, &info) == 0 && S_ISREG(info.st_mode)) {
      m_appendsToFile = true;
      m_oldLength = info.st_size;
    }
    pattern = TemporaryDirectory() + "/qor-output-XXXXXX";
  } else {
    const std::size_t slash = m_target.find_last_of('/');
    // The name is shortened so that the staging name stays within NAME_MAX.
    pattern = m_target.substr(0, slash + 1) + "." + m_target.substr(slash + 1, 200) + ".XXXXXX";
  }
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  m_fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (m_fd < 0) {
    return m_inPlace ? Fail("cannot create a temporary copy in " + TemporaryDirectory(), errno)
                     : Fail("cannot create", errno);
  }
  m_staging = name.data();
  // The in-place staging copy keeps the private bits mkostemp gave it.
  if (m_inPlace) return true;

  // mkostemp makes the file private; give it the bits the caller asked for,
  // those of the file it replaces, or those a new file gets.
  mode_t bits = 0;
  struct stat old {};
  if (mode) {
    // A mode the caller passes keeps its special bits. A replaced file lends only its permission
    // bits.
    bits = *mode & 07777;
  } else if (::stat(m_target.c_str(), &old) == 0) {
    bits = old.st_mode & 0777;
  } else {
    // The umask can only be read by setting it, so it is restored at once. For example, a mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bits = 0666 & ~mask;
  }
  if (::fchmod(m_fd, bits) != 0) return Fail("cannot create", errno);
  return true;
}

bool OutputFile::CopyIntoDestination() {
  std::vector<char> buffer(kCopyBlock);
  off_t at = 0;
  for (;;) {
    // pread counts from 0, whatever file offset the caller's writes left behind.
    const ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("cannot read its temporary copy " + m_staging, errno);
    if (n == 0) return true;
    const int errnum = platform::WriteAll(m_destination, buffer.data(), static_cast<std::size_t>(n));
    if (errnum != 0) {
      // If the copy fails, a regular destination is cut back to its old length, so a partial
      // append does not remain.
      if (m_appendsToFile && ::ftruncate(m_destination, m_oldLength) != 0) {
        return Fail("cannot write: " + std::string(std::strerror(errnum)) + ", and cannot cut it back",
                    errno);
      }
      return Fail("cannot write", errnum);
    }
    at += n;
  }
}

bool OutputFile::Commit() {
  if (m_fd < 0) return Fail("cannot write", EBADF);
  if (m_inPlace) {
    bool ok = CopyIntoDestination();
    const int closed = ::close(m_destination);
    // errno is saved straight after close, before Discard can change it.
    const int errnum = errno;
    m_destination = -1;
    if (ok && closed != 0) ok = Fail("cannot write", errnum);
    Discard();
    return ok;
  }
  // Written out before the rename, so that a crash never leaves an empty
  // file under the name, and a delayed write error still shows here.
  int errnum = ::fsync(m_fd) == 0 ? 0 : errno;
  if (::close(m_fd) != 0 && errnum == 0) errnum = errno;
  m_fd = -1;
  if (errnum != 0) {
    Discard();
    return Fail("cannot write", errnum);
  }
  // Because the staging file sits beside the target, the rename replaces the target in one step.
  if (::rename(m_staging.c_str(), m_target.c_str()) != 0) {
    errnum = errno;
    Discard();
    return Fail("cannot replace", errnum);
  }
  // Cleared so that the destructor's Discard does not unlink a name that no longer holds the
  // staging file.
  m_staging.clear();
  return true;
}

}  // namespace qor::tools
