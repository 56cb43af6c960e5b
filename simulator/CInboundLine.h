// The host's bytes on their way to the remote when the line is paced: each
// piece reaches the remote once the line time of its bytes has passed, after
// the pieces before it. Without pacing nothing waits here.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace qor::sim {

class CInboundLine {
 public:
  using Clock = std::chrono::steady_clock;

  // `bytes` left the host now and take `lineTime` on the line.
  void Push(std::string bytes, Clock::duration lineTime);
  // The pieces that have arrived by `now`, in order.
  std::deque<std::string> TakeArrived(Clock::time_point now);
  // Everything still on the line, at once (the host went away).
  std::deque<std::string> TakeAll();
  // When the next piece arrives; none when the line is empty.
  std::optional<Clock::time_point> NextArrival() const;
  bool Empty() const { return m_pieces.empty(); }

 private:
  struct Piece {
    Clock::time_point arrives;
    std::string bytes;
  };
  std::deque<Piece> m_pieces;
};

}  // namespace qor::sim
