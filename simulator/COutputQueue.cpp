#include "COutputQueue.h"

namespace qor::sim {

void COutputQueue::Push(std::uint32_t dueTick, std::string bytes) {
  if (bytes.empty()) return;
  if (!m_pieces.empty() && !TickReached(dueTick, m_pieces.back().due)) dueTick = m_pieces.back().due;
  m_pieces.push_back({dueTick, std::move(bytes)});
}

std::string COutputQueue::TakeDue(std::uint32_t now) {
  std::string out;
  while (!m_pieces.empty() && TickReached(now, m_pieces.front().due)) {
    out += m_pieces.front().bytes;
    m_pieces.pop_front();
  }
  return out;
}

std::optional<std::uint32_t> COutputQueue::NextDue() const {
  if (m_pieces.empty()) return std::nullopt;
  return m_pieces.front().due;
}

}  // namespace qor::sim
