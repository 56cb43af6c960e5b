// The device end of the simulated USB back-end's sockets (README.md, section
// "Simulated USB back-end"): listening where a host looks for a device,
// taking its connections, and moving packets without waiting. The remote's
// USB transports use it, and so do the tests and benchmarks that play a
// device of their own. It is written with plain socket calls, apart from the
// host end in platform/usb, so that a device checks the host against the
// protocol rather than against the host's own code.
#pragma once

#include <cstddef>
#include <string>

namespace qor::sim {

// Listens at `path` with a SOCK_SEQPACKET socket that passes credentials
// (SO_PASSCRED), so that an empty packet can be told from a closed
// connection. A stale socket file at `path` is replaced, any other file is
// not; a path too long for a socket address is bound through its folder.
// Taking a connection from it never blocks. Returns the descriptor, or -1
// with `error` saying what failed.
int ListenForHosts(const std::string& path, std::string* error);

// Takes a host's connection that waits on `listener`; with `waitMs` (real
// milliseconds, -1 for good) it first waits that long for one. -1 when none
// came. The connection does not block unless `blocking`.
int AcceptHost(int listener, int waitMs = 0, bool blocking = false);

enum class PacketRead { kPacket, kNone, kClosed };

// One packet from the host, without waiting: as much of it as `capacity`
// holds, its length in `*size`. An empty packet comes with credentials, the
// end of the connection without. kNone: no packet waits.
PacketRead ReadPacket(int connection, void* buffer, std::size_t capacity, std::size_t* size);

enum class PacketSend { kSent, kNoRoom, kGone };

// One packet to the host, whole, without waiting and without SIGPIPE.
// kNoRoom: the connection takes nothing now; kGone: the host has gone.
PacketSend SendPacket(int connection, const void* data, std::size_t size);

}  // namespace qor::sim
