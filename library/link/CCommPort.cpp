#include "library/link/CCommPort.h"

#include <cstring>

bool CCommPort::Reopen() {
  if (!IsOpen()) return false;
  if (!Close()) return false;
  return Open(m_portNumber, kCommandTimeoutMs, kCommandBaud);
}

int CCommPort::ReadByte() {
  unsigned char c = 0;
  int got = 0;
  if (!Read(&c, 1, &got) || got != 1) return -1;
  return c;
}

bool CCommPort::ReadLine(char* buffer, int size) {
  // A zero-size or missing buffer cannot take even the terminator.
  if (buffer == nullptr || size < 1) return false;
  if (!IsOpen()) return false;
  unsigned char c = 0;
  if (!Read(&c, 1, nullptr)) return false;
  unsigned char prev = 0;
  int i = 0;
  for (;;) {
    if ((prev == '\n' && c == '\r') || (prev == '\r' && c == '\n')) {
      buffer[i] = '\0';
      return true;
    }
    if (c == '\r' || c == '\n') {
      prev = c;
    } else {
      buffer[i++] = static_cast<char>(c);
      prev = 0;
      if (i >= size) return false;  // too long; no terminator written
    }
    if (!Read(&c, 1, nullptr)) return false;
  }
}

bool CCommPort::WaitForText(const char* text) {
  if (!IsOpen() || text == nullptr) return false;
  const std::size_t length = std::strlen(text);
  // An empty text has passed by before anything is read.
  if (length == 0) return true;
  unsigned char c = 0;
  if (!Read(&c, 1, nullptr)) return false;
  std::size_t i = 0;
  for (;;) {
    if (c == static_cast<unsigned char>(text[i])) {
      if (++i == length) return true;
    } else {
      // The byte that broke the match is not compared with the text's start.
      i = 0;
    }
    if (!Read(&c, 1, nullptr)) return false;
  }
}
