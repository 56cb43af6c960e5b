// The host end of a simulated serial line for the tests: opens the slave of a
// pseudo-terminal with plain termios, as any serial program would, and talks
// to the remote behind it.
#pragma once

#include <cstdint>
#include <string>

namespace qor::sim::test {

class PtyHost {
 public:
  // Opens `path` and sets it raw, 19200 baud, 8 data bits, no parity, 1 stop bit.
  explicit PtyHost(const std::string& path);
  ~PtyHost();
  PtyHost(const PtyHost&) = delete;
  PtyHost& operator=(const PtyHost&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  void Close();

  // Applies a line format; parity 'N', 'O' or 'E'.
  void SetLine(int baud, char parity = 'N', int stopBits = 1, int dataBits = 8);

  void Write(const std::string& bytes);
  // Writes the command framed as the library frames it: the text, CR, LF.
  void Send(const std::string& command) { Write(command + "\r\n"); }

  // Reads until `count` bytes came or `timeoutMs` scaled milliseconds passed.
  std::string ReadCount(std::size_t count, std::uint32_t timeoutMs = 20000);
  // Reads until no byte came for `quietMs` scaled milliseconds, the way the
  // library collects a reply.
  std::string ReadReply(std::uint32_t quietMs = 1000);
  // Send, then ReadReply.
  std::string Ask(const std::string& command, std::uint32_t quietMs = 1000);

  // Result of the last read call: true when read() reported end of file or
  // an error (the device went away).
  bool LineLost() const { return m_lost; }

 private:
  int m_fd = -1;
  bool m_lost = false;
};

}  // namespace qor::sim::test
