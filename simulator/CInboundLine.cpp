/*
 * Queues pieces of bytes with arrival times that only grow: Push appends behind the last piece,
 * and TakeArrived, TakeAll and NextArrival read from the front.
 */
#include "CInboundLine.h"

#include <algorithm>

namespace qor::sim {

void CInboundLine::Push(std::string bytes, Clock::duration lineTime) {
  // Starting at the previous arrival keeps the order: 10 ms pushed behind a piece due in 5 ms
  // arrives in 15 ms.
  const Clock::time_point start = m_pieces.empty() ? Clock::now() : std::max(Clock::now(), m_pieces.back().arrives);
  m_pieces.push_back({start + lineTime, std::move(bytes)});
}

std::deque<std::string> CInboundLine::TakeArrived(Clock::time_point now) {
  std::deque<std::string> arrived;
  while (!m_pieces.empty() && m_pieces.front().arrives <= now) {
    arrived.push_back(std::move(m_pieces.front().bytes));
    m_pieces.pop_front();
  }
  return arrived;
}

std::deque<std::string> CInboundLine::TakeAll() {
  std::deque<std::string> all;
  for (Piece& piece : m_pieces) all.push_back(std::move(piece.bytes));
  m_pieces.clear();
  return all;
}

std::optional<CInboundLine::Clock::time_point> CInboundLine::NextArrival() const {
  if (m_pieces.empty()) return std::nullopt;
  return m_pieces.front().arrives;
}

}  // namespace qor::sim
