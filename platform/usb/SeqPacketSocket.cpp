/*
 * Wraps a non-blocking Unix SOCK_SEQPACKET descriptor as a move-only owner. Connect builds the
 * address, reaching long paths through a descriptor of the socket's folder, and turns on
 * SO_PASSCRED before connecting. Receive and Send each try the call without blocking first. On
 * EAGAIN they wait with ppoll until the caller's deadline and try again. Receive reads the control
 * messages to close any passed descriptors and to tell an empty packet from the peer closing.
 */
#include "platform/usb/SeqPacketSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qor::platform::usb {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or `deadline` passes. Returns the
// revents, 0 on time-out, -1 on error.
int WaitReady(int fd, short events, SeqPacketSocket::Deadline deadline) {
  for (;;) {
    // The time left is clamped at zero, so a past deadline still polls once. Example: 1.5 s left
    // gives ts {1, 500000000}.
    auto left = deadline - SteadyClock::now();
    if (left < SteadyClock::duration::zero()) left = SteadyClock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{fd, events, 0};
    const int rc = ppoll(&p, 1, &ts, nullptr);
    if (rc < 0) {
      // After a signal the loop recomputes the time left from the same deadline, so interruptions
      // do not extend the wait.
      if (errno == EINTR) continue;
      return -1;
    }
    return rc == 0 ? 0 : p.revents;
  }
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Closes descriptors a peer may have passed along with a packet: we never
// asked for any.
void DropPassedDescriptors(msghdr* message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The descriptor count comes from the payload length. Example: a payload of two ints gives
    // count 2.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      ::close(fd);
    }
  }
}

bool HasCredentials(msghdr* message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) return true;
  }
  return false;
}

}  // namespace

SeqPacketSocket::~SeqPacketSocket() {
  Close();
}

SeqPacketSocket::SeqPacketSocket(SeqPacketSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

SeqPacketSocket& SeqPacketSocket::operator=(SeqPacketSocket&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep -1.
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

void SeqPacketSocket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

SeqPacketSocket SeqPacketSocket::Connect(const std::string& path) {
  sockaddr_un address{};
  int folder = -1;
  if (!FillAddress(path, &address)) {
    // Too long for sun_path: name the socket through an open descriptor of
    // its folder instead.
    const auto slash = path.rfind('/');
    // Without a slash or with a trailing slash there is no file name to attach to a folder.
    if (slash == std::string::npos || slash + 1 >= path.size()) return {};
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    folder = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return {};
    // Example: folder descriptor 7 and path "/long/dir/sock" give "/proc/self/fd/7/sock".
    const std::string alias = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
    // The alias can still be too long when the file name alone is long; the connect then fails.
    if (!FillAddress(alias, &address)) {
      ::close(folder);
      return {};
    }
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (folder >= 0) ::close(folder);
    return {};
  }
  // From here the socket owns fd, so each early exit closes it.
  SeqPacketSocket socket(fd);
  const int on = 1;
  // SO_PASSCRED is set before connect, so credentials accompany every packet received on the
  // connection.
  int rc = ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  if (rc == 0) rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // The folder descriptor is needed only while connect resolves the alias.
  if (folder >= 0) ::close(folder);
  // A non-blocking connect to a listener whose backlog is full fails with
  // EAGAIN: that listener is not answering, so the socket does not open.
  if (rc != 0) socket.Close();
  // On failure this is a closed socket, which callers detect with IsOpen.
  return socket;
}

SeqPacketSocket::Received SeqPacketSocket::Receive(void* buffer, std::size_t capacity, Deadline deadline) {
  Received result;
  if (m_fd < 0 || (buffer == nullptr && capacity > 0)) return result;
  for (;;) {
    // Room for one credentials message plus up to four passed descriptors.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec until they are closed just below.
    const ssize_t n = ::recvmsg(m_fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n >= 0) {
      DropPassedDescriptors(&message);
      if (n == 0 && !HasCredentials(&message)) return result;  // the peer closed
      result.status = Status::Done;
      result.length = static_cast<std::size_t>(n);
      // A longer packet is cut to capacity; the flag reports that its tail was discarded.
      result.truncated = (message.msg_flags & MSG_TRUNC) != 0;
      return result;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return result;
    const int ready = WaitReady(m_fd, POLLIN, deadline);
    if (ready < 0) return result;
    if (ready == 0) {
      result.status = Status::TimedOut;
      return result;
    }
    // Readable, hung up or failed: the next recvmsg tells which.
  }
}

SeqPacketSocket::Status SeqPacketSocket::Send(const void* head, std::size_t headLength, const void* body,
                                              std::size_t bodyLength, Deadline deadline) {
  if (m_fd < 0 || (head == nullptr && headLength > 0) || (body == nullptr && bodyLength > 0)) {
    return Status::Closed;
  }
  // sendmsg only reads the buffers; the casts suit iovec's non-const field.
  iovec parts[2] = {{const_cast<void*>(head), headLength}, {const_cast<void*>(body), bodyLength}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  for (;;) {
    // MSG_NOSIGNAL turns a gone peer into an EPIPE error, so the call returns Closed instead of
    // raising SIGPIPE.
    const ssize_t n = ::sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return Status::Done;  // packets go whole or not at all
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Status::Closed;
    const int ready = WaitReady(m_fd, POLLOUT, deadline);
    if (ready < 0) return Status::Closed;
    if (ready == 0) return Status::TimedOut;
  }
}

}  // namespace qor::platform::usb
