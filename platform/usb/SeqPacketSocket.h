// The host end of a Unix-domain SOCK_SEQPACKET connection: one packet in,
// one packet out, each with a deadline.
//
// The receiving side turns on SO_PASSCRED, so every packet, even an empty
// one, comes with a credentials message while the end of the connection comes
// with none: that is how a zero-length packet is told from a peer that closed.
//
// One thread may receive while another sends; Close and destruction must not
// race with either.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qor::platform::usb {

class SeqPacketSocket {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  enum class Status { Done, TimedOut, Closed };

  struct Received {
    Status status = Status::Closed;
    std::size_t length = 0;  // bytes stored (at most the capacity)
    bool truncated = false;  // the packet was longer than the capacity
  };

  SeqPacketSocket() = default;
  ~SeqPacketSocket();
  SeqPacketSocket(SeqPacketSocket&& other) noexcept;
  SeqPacketSocket& operator=(SeqPacketSocket&& other) noexcept;
  SeqPacketSocket(const SeqPacketSocket&) = delete;
  SeqPacketSocket& operator=(const SeqPacketSocket&) = delete;

  // Connects to the listening socket at `path` without blocking. Not open
  // when nothing listens there or its backlog is full. Paths longer than a
  // socket address holds are reached through their folder.
  static SeqPacketSocket Connect(const std::string& path);

  bool IsOpen() const { return m_fd >= 0; }
  void Close();

  // Waits until `deadline` for one packet (a deadline already past still
  // takes a packet that is waiting) and stores up to `capacity` bytes of it;
  // the rest of a longer packet is discarded. Closed when the peer has gone
  // and no packet is left, or on a socket error.
  Received Receive(void* buffer, std::size_t capacity, Deadline deadline);

  // Sends `head` followed by `body` as one packet, waiting until `deadline`
  // for room. Closed when the peer has gone or the packet is refused.
  Status Send(const void* head, std::size_t headLength, const void* body, std::size_t bodyLength,
              Deadline deadline);
  Status Send(const void* data, std::size_t length, Deadline deadline) {
    return Send(data, length, nullptr, 0, deadline);
  }

 private:
  explicit SeqPacketSocket(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

}  // namespace qor::platform::usb
