// The flash link's lines of the traffic trace, handed to the module's
// reporter: ports opened and closed, the bytes sent and received, rate
// changes, and a time stamp at every step of the link thread.
//
// A trace runs from the start of a link thread: its time stamps count from
// there, and after kLengthMs it ends with "\r\n\r\n*** End of log ***" and
// stays silent until the next link thread starts. Text is built only while
// a sink wants the trace.
//
// Restart() runs on the caller's thread before the link thread exists; the
// rest on the thread that drives the link.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "library/flash/CFlashReporter.h"

class CHexloadTrace {
 public:
  static constexpr std::uint32_t kLengthMs = 200000;

  explicit CHexloadTrace(CFlashReporter& reporter) : m_reporter(reporter) {}
  CHexloadTrace(const CHexloadTrace&) = delete;
  CHexloadTrace& operator=(const CHexloadTrace&) = delete;

  // True while text would reach a sink.
  bool On() const { return m_reporter.TraceOn() && !m_ended.load(std::memory_order_relaxed); }

  // A new trace may be written (it ended after kLengthMs).
  void Restart() { m_ended.store(false); }
  // Time stamps count from `now` (scaled milliseconds).
  void Begin(std::uint32_t now) { m_start.store(now); }
  // "\r\n%.3d:%.3d" (seconds and milliseconds since Begin), or, once the
  // trace is older than kLengthMs, the end line once and then nothing.
  void Stamp(std::uint32_t now);

  void Text(std::string_view text);
  // printf-style; at most 255 characters.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `head`, every byte as " %.2X", then `tail`.
  void Bytes(std::string_view head, const std::uint8_t* bytes, int count, std::string_view tail);

 private:
  CFlashReporter& m_reporter;
  std::atomic<std::uint32_t> m_start{0};
  std::atomic<bool> m_ended{false};
};
