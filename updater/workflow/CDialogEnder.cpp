/*
 * Implements the end-once result and its one handler under a single mutex. End, OnEnd and
 * Unsubscribe all take that lock, which keeps a handler from running while it is being replaced or
 * dropped.
 */
#include "updater/workflow/CDialogEnder.h"

#include <utility>

CDialogEnder::Subscription::~Subscription() {
  // A moved-from subscription has a null ender and unsubscribes nothing.
  if (m_ender) m_ender->Unsubscribe();
}

CDialogEnder::Subscription CDialogEnder::OnEnd(std::function<void(int)> handler) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Once the dialog has ended, the new handler runs at once on the caller's thread and is not
  // stored.
  if (m_result) {
    handler(*m_result);
  } else {
    m_handler = std::move(handler);
  }
  return Subscription(this);
}

std::optional<int> CDialogEnder::Result() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_result;
}

void CDialogEnder::End(int result) {
  // The handler runs under the lock, so that Unsubscribe waits for it.
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_result) return;
  m_result = result;
  // std::exchange clears the stored handler before calling it, so it can run at most once.
  if (m_handler) std::exchange(m_handler, nullptr)(result);
}

void CDialogEnder::Unsubscribe() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_handler = nullptr;
}
