// The format of a serial line: rate, data bits, parity, stop bits.
//
// Both ends of a UART have one; bytes pass only when they agree. The remote's
// programs state what they listen at, the transports report what the host set.
#pragma once

#include <string>

struct termios;

namespace qor::sim {

class CLineSettings {
 public:
  enum class Parity : char { kNone = 'N', kOdd = 'O', kEven = 'E', kMark = 'M', kSpace = 'S' };

  int baud = 0;  // 0: unknown (no host has opened the line yet, or a rate we do not know)
  int dataBits = 8;
  Parity parity = Parity::kNone;
  int stopBits = 1;

  static CLineSettings Make(int baud, int dataBits, Parity parity, int stopBits);

  // Reads the settings out of a termios structure. On a Linux pseudo-terminal
  // the kernel forces CS8 and clears PARENB whenever the slave's settings
  // change, so there the parity shows only through PARODD (odd) and CMSPAR
  // (mark or space); even parity and fewer data bits cannot be seen.
  static CLineSettings FromTermios(const struct termios& t);

  // Line time of one character (start bit, data, parity, stop bits), in microseconds.
  double CharacterMicroseconds() const;

  // "19200 8N1"; "unknown" while the rate is unknown.
  std::string ToString() const;

  bool operator==(const CLineSettings&) const = default;
};

// What a receiver whose line format differs from the sender's makes of a byte:
// always a byte with the top bit set, so no ASCII word can appear by accident.
unsigned char Garble(unsigned char byte);

}  // namespace qor::sim
