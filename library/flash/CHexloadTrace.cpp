/*
 * Formats trace text and hands it to the reporter, but only while On() is true. Stamp also
 * measures the trace's age from Begin and ends the trace once after kLengthMs.
 */
#include "library/flash/CHexloadTrace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void CHexloadTrace::Stamp(std::uint32_t now) {
  if (m_ended.load()) return;
  // Unsigned subtraction keeps the age right across clock wrap: a start of 0xFFFFFF00 and a now of
  // 0x100 give 512.
  const std::uint32_t elapsed = now - m_start.load();
  if (elapsed > kLengthMs) {
    m_ended.store(true);
    // TraceOn is checked alone because m_ended, set just above, already makes On() false.
    if (m_reporter.TraceOn()) m_reporter.Trace("\r\n\r\n*** End of log ***");
    return;
  }
  if (!On()) return;
  char text[32];
  // An elapsed value of 12345 prints as "012:345".
  std::snprintf(text, sizeof text, "\r\n%.3d:%.3d", static_cast<int>(elapsed / 1000),
                static_cast<int>(elapsed % 1000));
  m_reporter.Trace(text);
}

void CHexloadTrace::Text(std::string_view text) {
  if (On()) m_reporter.Trace(text);
}

void CHexloadTrace::Format(const char* format, ...) {
  if (!On()) return;
  char text[256];
  va_list args;
  va_start(args, format);
  // Longer output is cut off to fit the 256-byte buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_reporter.Trace(text);
}

void CHexloadTrace::Bytes(std::string_view head, const std::uint8_t* bytes, int count,
                          std::string_view tail) {
  if (!On()) return;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Each byte takes three characters: a space and two hex digits.
  text.reserve(head.size() + 3 * static_cast<std::size_t>(count) + tail.size());
  text.append(head);
  for (int i = 0; i < count; ++i) {
    text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  text.append(tail);
  m_reporter.Trace(text);
}
