// What a remote program has decided to send, each piece with the moment it is
// due. The UART sends the pieces in order; a piece never overtakes the one
// before it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qor::sim {

class COutputQueue {
 public:
  // Queues `bytes` to go out at `dueTick` (scaled milliseconds of
  // qor::platform::TickCount), or after the last queued piece if that is later.
  // Returns the tick the piece is due at. A piece marked `forHost` is meant
  // for a host that has the line open (see TakeBackForHost).
  std::uint32_t Push(std::uint32_t dueTick, std::string bytes, bool forHost = false);

  // Removes the pieces marked `forHost` that are still waiting, with their
  // due ticks: the host closed the line before they went out.
  std::vector<std::pair<std::uint32_t, std::string>> TakeBackForHost();

  // Removes and returns the bytes of every piece due at `now`.
  std::string TakeDue(std::uint32_t now);
  // The same, piece by piece (a USB remote sends each piece as a transfer of its own).
  std::vector<std::string> TakeDuePieces(std::uint32_t now);

  // The due time of the first piece, if any.
  std::optional<std::uint32_t> NextDue() const;

  bool Empty() const { return m_pieces.empty(); }
  void Clear() { m_pieces.clear(); }

 private:
  struct Piece {
    std::uint32_t due;
    std::string bytes;
    bool forHost;
  };
  std::deque<Piece> m_pieces;
};

// Whether tick `a` is at or after tick `b` on the wrapping 32-bit clock.
inline bool TickReached(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) >= 0;
}

// The later of two ticks on the wrapping 32-bit clock.
inline std::uint32_t LaterTick(std::uint32_t a, std::uint32_t b) {
  return TickReached(a, b) ? a : b;
}

}  // namespace qor::sim
