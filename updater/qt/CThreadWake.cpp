#include "updater/qt/CThreadWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace {
constexpr int kPollMs = 50;
}

CThreadWake::CThreadWake(std::function<void()> onWake)
    : m_onWake(std::move(onWake)), m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (m_fd.IsOpen()) {
    m_notifier = std::make_unique<QSocketNotifier>(m_fd.Get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
      Drain();
      m_onWake();
    });
  } else {
    m_poll = std::make_unique<QTimer>();
    QObject::connect(m_poll.get(), &QTimer::timeout, [this] { m_onWake(); });
    m_poll->start(kPollMs);
  }
}

CThreadWake::~CThreadWake() {
  // The notifier goes before the descriptor it watches.
  m_notifier.reset();
  m_poll.reset();
}

void CThreadWake::Wake() {
  if (!m_fd.IsOpen()) return;
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and then a wake is pending anyway.
  (void)!::write(m_fd.Get(), &one, sizeof one);
}

void CThreadWake::Drain() {
  std::uint64_t count = 0;
  (void)!::read(m_fd.Get(), &count, sizeof count);
}
