/*
 * Converts termios settings into CLineSettings, gives a character's line time and text form, and
 * defines what a mismatched receiver hears.
 */
#include "CLineSettings.h"

#include <termios.h>

#include <array>
#include <utility>

namespace qor::sim {

namespace {

// The rates FromTermios recognises; an unlisted speed code leaves baud at 0, the unknown rate.
constexpr std::array<std::pair<speed_t, int>, 19> kRates = {{
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},
    {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
    {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
}};

}  // namespace

CLineSettings CLineSettings::Make(int baud, int dataBits, Parity parity, int stopBits) {
  CLineSettings s;
  s.baud = baud;
  s.dataBits = dataBits;
  s.parity = parity;
  s.stopBits = stopBits;
  return s;
}

CLineSettings CLineSettings::FromTermios(const struct termios& t) {
  CLineSettings s;
  const speed_t speed = cfgetospeed(&t);
  for (const auto& [code, rate] : kRates) {
    if (code == speed) s.baud = rate;
  }
  switch (t.c_cflag & CSIZE) {
    case CS5:
      s.dataBits = 5;
      break;
    case CS6:
      s.dataBits = 6;
      break;
    case CS7:
      s.dataBits = 7;
      break;
    default:
      s.dataBits = 8;
      break;
  }
  // PARENB is tested together with the bits that survive on a pseudo-terminal,
  // so odd, mark and space parity are seen there too.
  const bool odd = (t.c_cflag & PARODD) != 0;
  // CMSPAR is tested first because with it set PARODD picks mark rather than odd.
  if (t.c_cflag & CMSPAR) {
    s.parity = odd ? Parity::kMark : Parity::kSpace;
  } else if (odd) {
    s.parity = Parity::kOdd;
  } else if (t.c_cflag & PARENB) {
    s.parity = Parity::kEven;
  } else {
    s.parity = Parity::kNone;
  }
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return s;
}

double CLineSettings::CharacterMicroseconds() const {
  if (baud <= 0) return 0.0;
  // One start bit plus data, parity and stop bits: 8N1 is 10 bits, about 1041.7 microseconds at
  // 9600 baud.
  const int bits = 1 + dataBits + (parity == Parity::kNone ? 0 : 1) + stopBits;
  return bits * 1e6 / baud;
}

std::string CLineSettings::ToString() const {
  if (baud == 0) return "unknown";
  // The Parity enum's char value is the letter, so 57600, 8 bits, odd, 1 stop prints 57600 8O1.
  return std::to_string(baud) + " " + std::to_string(dataBits) + static_cast<char>(parity) +
         std::to_string(stopBits);
}

unsigned char Garble(unsigned char byte) {
  // XOR 0x5A, add 0x11, keep 8 bits, set the top bit: 0x41 becomes 0x1B, 0x2C, then 0xAC.
  return static_cast<unsigned char>(0x80 | ((byte ^ 0x5A) + 0x11));
}

}  // namespace qor::sim
