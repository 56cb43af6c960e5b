/*
 * Counts the line ends of a file and streams the file again with CR LF line ends. CountLineEnds
 * reads the file with pread from offset 0 in 64 KiB chunks. It holds each CR or LF until the next
 * character shows whether the two form one line end, and LineEndCount::Describe names the result.
 * CrLfStream opens a pipe and starts a thread running Pump, which rewrites chunks of the source
 * into the write end while the caller reads fd(). The destructor closes the read end before it
 * joins that thread.
 */
#include "tools/qorimage/LineEnds.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/WriteAll.h"

namespace qorimage {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// Retries only reads that a signal interrupted; pread leaves the descriptor's file position alone.
ssize_t ReadSome(int fd, char* buffer, std::size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = pread(fd, buffer, size, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

std::string LineEndCount::Describe() const {
  // Each test adds 0 or 1. For example, pairs 3 and loneLf 1 give 2 kinds, which is "mixed".
  const int kinds = (pairs > 0) + (loneLf > 0) + (loneCr > 0);
  if (kinds == 0) return "none";
  if (kinds > 1) return "mixed";
  if (loneLf > 0) return "LF";
  if (loneCr > 0) return "CR";
  // Only pairs are left here, and the first one names the kind: {'\n','\n'} gives "LF LF".
  auto name = [](char c) { return c == '\r' ? "CR" : "LF"; };
  return std::string(name(firstPair[0])) + " " + name(firstPair[1]);
}

LineEndCount CountLineEnds(int fd, bool firstOnly) {
  // The loader's view: a line end is two characters out of CR and LF; a CR
  // or LF on its own is a single one.
  LineEndCount count;
  std::vector<char> buffer(kChunk);
  char held = 0;  // a CR or LF waiting for its partner
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer.data(), buffer.size(), offset);
    if (n <= 0) break;
    offset += n;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      // For "a\n\nb" the second LF completes a pair. For "a\nb" the b makes the held LF a single
      // one.
      if (held != 0) {
        if (IsLineEnd(c)) {
          if (count.pairs++ == 0) {
            count.firstPair[0] = held;
            count.firstPair[1] = c;
          }
          held = 0;
          if (firstOnly) return count;
          continue;
        }
        (held == '\n' ? count.loneLf : count.loneCr)++;
        held = 0;
        if (firstOnly) return count;
      }
      if (IsLineEnd(c)) held = c;
    }
  }
  // A CR or LF as the file's last byte has no partner left.
  if (held != 0) (held == '\n' ? count.loneLf : count.loneCr)++;
  return count;
}

CrLfStream::CrLfStream(int fd) {
  int ends[2];
  // If the pipe fails, both ends stay -1 and no thread starts, so fd() returns -1 and the
  // destructor has nothing to join.
  if (pipe(ends) != 0) return;
  m_readEnd = ends[0];
  m_writeEnd = ends[1];
  m_pump = std::thread(&CrLfStream::Pump, this, fd);
}

CrLfStream::~CrLfStream() {
  // Closing the read end first makes a pump blocked on a full pipe give up.
  if (m_readEnd >= 0) close(m_readEnd);
  if (m_pump.joinable()) m_pump.join();
}

void CrLfStream::Pump(int source) {
  std::vector<char> in(kChunk);
  std::vector<char> out;
  // Each byte becomes at most two, plus room for a trailing CR written as CR LF.
  out.reserve(2 * kChunk + 2);
  bool pendingCr = false;
  off_t offset = 0;
  bool ok = true;
  while (ok) {
    const ssize_t n = ReadSome(source, in.data(), in.size(), offset);
    if (n <= 0) break;
    offset += n;
    out.clear();
    for (ssize_t i = 0; i < n; ++i) {
      const char c = in[static_cast<std::size_t>(i)];
      // An LF clears a held CR, so an input CR LF comes out as one CR LF. A CR is held until the
      // next byte: "a\r\rb" becomes "a\r\n\r\nb".
      if (c == '\n') {
        out.push_back('\r');
        out.push_back('\n');
        pendingCr = false;
        continue;
      }
      if (pendingCr) {
        out.push_back('\r');
        out.push_back('\n');
        pendingCr = false;
      }
      if (c == '\r') {
        pendingCr = true;
      } else {
        out.push_back(c);
      }
    }
    // A failed write, such as one to a read end the destructor closed, ends the loop.
    ok = qor::platform::WriteAll(m_writeEnd, out.data(), out.size()) == 0;
  }
  if (ok && pendingCr) qor::platform::WriteAll(m_writeEnd, "\r\n", 2);
  // Closing the write end gives the reader end of file.
  close(m_writeEnd);
}

}  // namespace qorimage
