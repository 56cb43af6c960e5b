#include "updater/terminal/CInterruptWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A signal handler reaches no object: the write end of the pipe is the one
// process-wide value it needs.
volatile sig_atomic_t g_interruptFd = -1;

void OnSignal(int) {
  const int saved = errno;
  const int fd = g_interruptFd;
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already says "interrupted".
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

CInterruptWatch::CInterruptWatch() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  m_read = fds[0];
  m_write = fds[1];
  g_interruptFd = m_write;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns, and the pipe tells why
  m_intInstalled = ::sigaction(SIGINT, &action, &m_oldInt) == 0;
  m_termInstalled = ::sigaction(SIGTERM, &action, &m_oldTerm) == 0;
}

CInterruptWatch::~CInterruptWatch() {
  if (m_intInstalled) ::sigaction(SIGINT, &m_oldInt, nullptr);
  if (m_termInstalled) ::sigaction(SIGTERM, &m_oldTerm, nullptr);
  g_interruptFd = -1;
  if (m_read >= 0) ::close(m_read);
  if (m_write >= 0) ::close(m_write);
}

bool CInterruptWatch::Take() {
  if (m_read < 0) return false;
  bool any = false;
  char buffer[64];
  while (::read(m_read, buffer, sizeof buffer) > 0) any = true;
  return any;
}
