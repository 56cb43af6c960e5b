// Wakes the dialog thread from any other thread without touching a Qt object
// there: Wake() writes to an eventfd that a socket notifier of the dialog
// thread watches, which then runs the callback on the dialog thread. What
// the callback needs from the other thread it takes under that thread's own
// lock (CDialogEnder's result), so Qt carries no data across threads.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/UniqueFd.h"

class CThreadWake {
 public:
  // `onWake` runs on the thread that constructs this object (it must run a
  // Qt event loop), once or more after each Wake().
  explicit CThreadWake(std::function<void()> onWake);
  ~CThreadWake();
  CThreadWake(const CThreadWake&) = delete;
  CThreadWake& operator=(const CThreadWake&) = delete;

  // Any thread; never blocks.
  void Wake();

 private:
  void Drain();

  std::function<void()> m_onWake;
  UniqueFd m_fd;
  std::unique_ptr<QSocketNotifier> m_notifier;
  // Without an eventfd (out of descriptors) the callback runs every 50 ms
  // instead, and looks for itself.
  std::unique_ptr<QTimer> m_poll;
};
