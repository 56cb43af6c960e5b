#include "COutputQueue.h"

namespace qor::sim {

std::uint32_t COutputQueue::Push(std::uint32_t dueTick, std::string bytes) {
  if (!m_pieces.empty() && !TickReached(dueTick, m_pieces.back().due)) dueTick = m_pieces.back().due;
  if (!bytes.empty()) m_pieces.push_back({dueTick, std::move(bytes)});
  return dueTick;
}

std::string COutputQueue::TakeDue(std::uint32_t now) {
  std::string out;
  for (std::string& piece : TakeDuePieces(now)) out += piece;
  return out;
}

std::vector<std::string> COutputQueue::TakeDuePieces(std::uint32_t now) {
  std::vector<std::string> out;
  while (!m_pieces.empty() && TickReached(now, m_pieces.front().due)) {
    out.push_back(std::move(m_pieces.front().bytes));
    m_pieces.pop_front();
  }
  return out;
}

std::optional<std::uint32_t> COutputQueue::NextDue() const {
  if (m_pieces.empty()) return std::nullopt;
  return m_pieces.front().due;
}

}  // namespace qor::sim
