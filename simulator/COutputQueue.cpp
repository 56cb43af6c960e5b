/*
 * Holds output pieces in due order by clamping each new due tick to the last one; Take methods
 * drain from the front, TakeBackForHost pulls host pieces from anywhere.
 */
#include "COutputQueue.h"

namespace qor::sim {

std::uint32_t COutputQueue::Push(std::uint32_t dueTick, std::string bytes, bool forHost) {
  // Clamping keeps ticks in order along the queue, so TakeDuePieces can stop at the first piece
  // not yet due.
  if (!m_pieces.empty() && !TickReached(dueTick, m_pieces.back().due)) dueTick = m_pieces.back().due;
  // An empty piece is dropped, yet its clamped tick is still returned.
  if (!bytes.empty()) m_pieces.push_back({dueTick, std::move(bytes), forHost});
  return dueTick;
}

std::vector<std::pair<std::uint32_t, std::string>> COutputQueue::TakeBackForHost() {
  std::vector<std::pair<std::uint32_t, std::string>> taken;
  std::deque<Piece> kept;
  for (Piece& piece : m_pieces) {
    if (piece.forHost) {
      taken.emplace_back(piece.due, std::move(piece.bytes));
    } else {
      kept.push_back(std::move(piece));
    }
  }
  m_pieces = std::move(kept);
  return taken;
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
