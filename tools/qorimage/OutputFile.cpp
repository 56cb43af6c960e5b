#include "tools/qorimage/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qorimage {

OutputFile::~OutputFile() {
  if (m_fd >= 0) close(m_fd);
  if (!m_temporary.empty()) unlink(m_temporary.c_str());
}

bool OutputFile::Open() {
  // A device, FIFO or socket is written in place (see the header).
  struct stat info {};
  if (stat(m_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    m_fd = open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) {
      m_error = m_path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  std::vector<char> name(m_path.begin(), m_path.end());
  for (char c : std::string(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  m_fd = mkostemp(name.data(), O_CLOEXEC);
  if (m_fd < 0) {
    m_error = m_path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  m_temporary = name.data();
  // mkostemp makes the file private; give it the mode a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(m_fd, 0666 & ~mask);
  return true;
}

bool OutputFile::Commit() {
  const int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0) {
    m_error = m_path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  if (m_temporary.empty()) return true;  // written in place
  if (rename(m_temporary.c_str(), m_path.c_str()) != 0) {
    m_error = m_path + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  m_temporary.clear();
  return true;
}

}  // namespace qorimage
