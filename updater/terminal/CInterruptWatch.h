// Turns SIGINT and SIGTERM into something the terminal front end can wait
// for: while an instance lives, each such signal makes Fd() readable instead
// of ending the program in the middle of a download. The previous handlers
// come back when it goes. One instance at a time.
#pragma once

#include <signal.h>

class CInterruptWatch {
 public:
  CInterruptWatch();
  ~CInterruptWatch();
  CInterruptWatch(const CInterruptWatch&) = delete;
  CInterruptWatch& operator=(const CInterruptWatch&) = delete;

  // Readable after a signal, until Take() (-1 when the watch could not be set up).
  int Fd() const { return m_read; }
  // True when a signal came since the last call.
  bool Take();

 private:
  int m_read = -1;
  int m_write = -1;
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
  bool m_intInstalled = false;
  bool m_termInstalled = false;
};
