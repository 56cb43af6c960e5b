/*
 * Device-side wrappers over Unix-domain SOCK_SEQPACKET sockets. ListenForHosts creates the
 * listening socket, AcceptHost takes host connections, and ReadPacket and SendPacket move one
 * packet per call without blocking. Failing system calls are mapped to small enums, so callers can
 * tell "nothing yet" apart from "the host is gone".
 */
#include "SimUsbDeviceEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qor::sim {

int ListenForHosts(const std::string& path, std::string* error) {
  struct stat st {};
  // lstat does not follow a symlink, so a link at `path` counts as "not a socket" and is left
  // alone.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + ": exists and is not a socket; not replaced";
      return -1;
    }
    ::unlink(path.c_str());
  }
  std::string name = path;
  int folder = -1;
  // The parent folder is opened and named through its descriptor. Example: folder descriptor 5
  // with path ".../remote" binds "/proc/self/fd/5/remote".
  if (name.size() >= sizeof(sockaddr_un::sun_path)) {
    const auto slash = path.rfind('/');
    folder = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) name = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
  }
  if (name.size() >= sizeof(sockaddr_un::sun_path)) {
    if (folder >= 0) ::close(folder);
    *error = path + ": path too long for a socket";
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy includes the NUL terminator; the length check above guarantees that it fits.
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  // SO_PASSCRED makes every received packet carry credential control data, which is what
  // ReadPacket relies on.
  const bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0 &&
                  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(fd, 8) == 0;
  if (!ok) *error = path + ": " + std::strerror(errno);
  // The folder descriptor is needed only during bind, so it is closed on both the success and the
  // failure path.
  if (folder >= 0) ::close(folder);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

int AcceptHost(int listener, int waitMs, bool blocking) {
  if (waitMs != 0) {
    pollfd entry{listener, POLLIN, 0};
    // On a timeout or a poll error the function returns -1 without calling accept.
    if (::poll(&entry, 1, waitMs) <= 0) return -1;
  }
  // With waitMs 0 no poll happens; the listener is non-blocking, so accept4 returns -1 at once
  // when no host is waiting.
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK));
}

PacketRead ReadPacket(int connection, void* buffer, std::size_t capacity, std::size_t* size) {
  // The buffer is sized and aligned for exactly one ucred control message.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  iovec part{buffer, capacity};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(connection, &message, MSG_DONTWAIT);
  if (n < 0) {
    // EINTR counts as "no packet", so the caller simply tries again later.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? PacketRead::kNone
                                                                     : PacketRead::kClosed;
  }
  // A zero-length packet still brings credentials and so has non-zero msg_controllen; at the end
  // of the connection recvmsg returns 0 with no control data.
  if (n == 0 && message.msg_controllen == 0) return PacketRead::kClosed;
  *size = static_cast<std::size_t>(n);
  return PacketRead::kPacket;
}

PacketSend SendPacket(int connection, const void* data, std::size_t size) {
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error, which maps to kGone, instead of raising
  // SIGPIPE.
  if (::send(connection, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return PacketSend::kSent;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? PacketSend::kNoRoom : PacketSend::kGone;
}

}  // namespace qor::sim
