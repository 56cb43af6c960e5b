// The far end of a link, played from a table, for protocol tests that run
// step by step: no terminal, no thread, no sleep. Time is virtual: a read
// that waits advances the script's clock instead of sleeping, so a test can
// check how long the code under test would have waited.
//
//   ExchangeScript script;
//   script.Expect("GPID\r\n")          // the host must write these bytes next
//       .Delay(20)                     // the remote takes 20 ms ...
//       .Give("PID: X\n\r")            // ... then sends this (one chunk)
//       .Expect("GBOV\r\n")
//       .CloseLink();                  // and goes away
//   ScriptedPort port(script);         // a CCommPort that plays it
//   ... run the protocol code on `port` ...
//   EXPECT_EQ(script.Problems(), std::vector<std::string>{});
//   EXPECT_TRUE(script.Finished());
//
// The table is the remote's side of the exchange, in order. Steps up to the
// next Expect are played at once, each Give arriving at the remote's time
// (the sum of the Delays before it, counted from the moment the host wrote
// the Expect before them); an Expect holds the remote until the host has
// written exactly those bytes, in one write or in several. A write that
// differs derails the script: the problem is recorded, and the remote plays
// no further step (what it had sent already can still be read). Nothing in the table after the last step
// means silence: reads time out, and any further write is a problem.
//
// This engine knows nothing of the link's rules (what a read returns, what
// true means); an adapter (ScriptedPort for CCommPort) applies them on top
// of HostWrite, NextInput and the clock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class ExchangeScript {
 public:
  // --- The table, in the order of the exchange.

  // The host must write these bytes next.
  ExchangeScript& Expect(std::string bytes) { return Add({Step::kExpect, std::move(bytes), 0}); }
  // The remote sends these bytes as one chunk (one transfer on a pipe link,
  // one burst on a serial line).
  ExchangeScript& Give(std::string bytes) { return Add({Step::kGive, std::move(bytes), 0}); }
  // The remote takes `ms` virtual milliseconds before its next step.
  ExchangeScript& Delay(std::uint32_t ms) { return Add({Step::kDelay, {}, ms}); }
  // A fault: the read that reaches this point ends here, short, although
  // more input may follow at once (a driver that returns early).
  ExchangeScript& ShortRead() { return Add({Step::kShortRead, {}, 0}); }
  // A fault: the link goes away; every read and write from here on fails.
  ExchangeScript& CloseLink() { return Add({Step::kClose, {}, 0}); }
  // The remote stops listening: every later write is taken without being
  // checked (see Written), and nothing more comes.
  ExchangeScript& Silence() { return Add({Step::kSilence, {}, 0}); }

  // --- The host's side, for adapters.

  // One event of the input, in arrival order.
  struct Input {
    enum Kind { kBytes, kShortRead, kClosed };
    Kind kind = kBytes;
    std::string bytes;  // kBytes only
  };

  // The virtual clock, milliseconds since the start.
  std::uint32_t Now() const { return m_now; }
  // The host waits (a break, a pause of its own); time passes.
  void Advance(std::uint32_t ms) { m_now += ms; }

  // The host writes `length` bytes. False when the link has gone away by now
  // (nothing is taken); otherwise the bytes are taken and checked.
  bool HostWrite(const void* data, std::size_t length) {
    Play();
    if (IsClosed()) return false;
    const std::string bytes(static_cast<const char*>(data), length);
    m_written += bytes;
    Note("host wrote " + Printable(bytes));
    std::size_t at = 0;
    while (at < bytes.size() && !m_derailed && !m_silent) {
      if (m_next >= m_steps.size() || m_steps[m_next].kind != Step::kExpect) {
        Derail("the host wrote " + Printable(bytes.substr(at)) + " where the script expected nothing");
        break;
      }
      const std::string& expected = m_steps[m_next].bytes;
      const std::size_t n = std::min(expected.size() - m_matched, bytes.size() - at);
      if (bytes.compare(at, n, expected, m_matched, n) != 0) {
        Derail("step " + std::to_string(m_next) + ": expected " + Printable(expected.substr(m_matched)) +
               ", the host wrote " + Printable(bytes.substr(at)));
        break;
      }
      at += n;
      m_matched += n;
      if (m_matched == expected.size()) {
        m_matched = 0;
        ++m_next;
        // The remote reacts to what it heard from now on.
        m_remoteTime = std::max(m_remoteTime, m_now);
        Play();
      }
    }
    return true;
  }

  // The next input event that arrives no later than `deadline` (virtual
  // ms): the clock moves on to its arrival (never back) and it is taken.
  // Nothing when none arrives by then; the clock is then at `deadline` (the
  // host waited that long). A closed link is reported every time, not taken.
  std::optional<Input> NextInput(std::uint32_t deadline) {
    Play();
    if (m_queue.empty() || m_queue.front().arrival > deadline) {
      m_now = std::max(m_now, deadline);
      return std::nullopt;
    }
    m_now = std::max(m_now, m_queue.front().arrival);
    Input input = m_queue.front().input;
    if (input.kind == Input::kBytes) Note("the remote's " + Printable(input.bytes) + " taken");
    if (input.kind == Input::kShortRead) Note("a read cut short");
    if (input.kind != Input::kClosed) m_queue.pop_front();
    return input;
  }

  // True once the link has gone away (by the clock now). Input that came
  // before is still read (NextInput hands it out before the close).
  bool IsClosed() {
    Play();
    for (const Queued& q : m_queue) {
      if (q.input.kind == Input::kClosed && q.arrival <= m_now) return true;
    }
    return false;
  }

  // --- Results.

  // Everything the host wrote, checked or not.
  const std::string& Written() const { return m_written; }
  // Writes that did not match the table. Empty when the host kept to it.
  const std::vector<std::string>& Problems() const { return m_problems; }
  // True when every step was played and all input was taken (a close left
  // pending counts as taken).
  bool Finished() {
    Play();
    const bool inputTaken =
        m_queue.empty() || (m_queue.size() == 1 && m_queue.front().input.kind == Input::kClosed);
    return !m_derailed && m_next >= m_steps.size() && inputTaken;
  }
  // What happened, one line an event with its virtual time, for messages.
  const std::string& Log() const { return m_log; }

 private:
  struct Step {
    enum Kind { kExpect, kGive, kDelay, kShortRead, kClose, kSilence };
    Kind kind;
    std::string bytes;
    std::uint32_t ms;
  };
  struct Queued {
    std::uint32_t arrival;
    Input input;
  };

  ExchangeScript& Add(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
  }

  // Plays the remote's steps up to the next Expect.
  void Play() {
    if (m_derailed) return;
    while (m_next < m_steps.size() && m_steps[m_next].kind != Step::kExpect) {
      const Step& step = m_steps[m_next++];
      switch (step.kind) {
        case Step::kGive:
          m_queue.push_back({m_remoteTime, {Input::kBytes, step.bytes}});
          break;
        case Step::kDelay:
          m_remoteTime += step.ms;
          break;
        case Step::kShortRead:
          m_queue.push_back({m_remoteTime, {Input::kShortRead, {}}});
          break;
        case Step::kClose:
          m_queue.push_back({m_remoteTime, {Input::kClosed, {}}});
          break;
        case Step::kSilence:
          m_silent = true;
          break;
        case Step::kExpect:
          break;
      }
    }
  }

  void Derail(const std::string& problem) {
    m_problems.push_back(problem);
    Note("derailed: " + problem);
    m_derailed = true;
  }

  void Note(const std::string& what) { m_log += std::to_string(m_now) + " ms: " + what + "\n"; }

  static std::string Printable(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : bytes) {
      if (c == '\r') {
        out += "\\r";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }

  std::vector<Step> m_steps;
  std::size_t m_next = 0;     // the next step to play
  std::size_t m_matched = 0;  // bytes of the current Expect written so far
  std::uint32_t m_now = 0;
  std::uint32_t m_remoteTime = 0;
  std::deque<Queued> m_queue;
  bool m_derailed = false;
  bool m_silent = false;
  std::string m_written;
  std::vector<std::string> m_problems;
  std::string m_log;
};
