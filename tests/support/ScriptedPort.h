// A CCommPort that plays an ExchangeScript, for device-protocol tests that
// need no terminal and no USB device: every wait is a step of the script's
// virtual clock.
//
// Time-outs are plain milliseconds (no USB seconds rule, no 100 ms after a
// read). Reads follow one of the two rules of CCommPort:
//  - kWhole (serial, HID): true only when all bytes came by the time-out;
//    the remote's chunks form one byte stream.
//  - kTransfer (USB pipe): a read takes from one chunk only and is true with
//    at least one byte; the unread rest of a chunk is held for the next reads
//    until DropHeldInput, Purge or Close drop it.
// A read that reaches a ShortRead step ends there; once the script's link
// has closed, reads (after the input that came before) and writes fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "ExchangeScript.h"
#include "library/link/CCommPort.h"

class ScriptedPort : public CCommPort {
 public:
  enum class Reads { kWhole, kTransfer };

  explicit ScriptedPort(ExchangeScript& script, Reads reads = Reads::kWhole)
      : m_script(script), m_reads(reads) {}

  int CountDevices() override { return m_script.IsClosed() ? 0 : 1; }

  bool Open(int port, int timeoutMs, int baud) override {
    if (m_open) return true;
    if (m_script.IsClosed()) return false;
    m_open = true;
    m_portNumber = port;
    m_timeoutMs = timeoutMs;
    m_baud = baud;
    return true;
  }

  bool Close() override {
    if (!m_open) return false;
    m_open = false;
    if (m_reads == Reads::kTransfer) m_held.clear();
    return true;
  }

  bool IsOpen() override { return m_open; }

  bool Purge(int timeout) override {
    int previous = 0;
    if (!SetTimeout(timeout, &previous)) return false;
    char scratch[128];
    int got = 0;
    if (m_reads == Reads::kTransfer) {
      m_held.clear();
      Read(scratch, sizeof scratch, nullptr);
      m_held.clear();
    } else {
      do {
        Read(scratch, sizeof scratch, &got);
      } while (got > 0);
    }
    SetTimeout(previous, nullptr);
    return true;
  }

  bool SendBreak(int ms) override {
    if (!m_open) return false;
    m_script.Advance(static_cast<std::uint32_t>(std::max(ms, 0)));
    return true;
  }

  bool SetTimeout(int timeout, int* previous) override {
    if (!m_open) return false;
    if (previous) *previous = m_timeoutMs;
    m_timeoutMs = timeout;
    return true;
  }

  bool Read(void* buffer, int length, int* got) override {
    if (got) *got = 0;
    if (!m_open || length < 0 || (buffer == nullptr && length > 0)) return false;
    if (length == 0) return true;
    auto* out = static_cast<char*>(buffer);
    const std::uint32_t deadline = m_script.Now() + static_cast<std::uint32_t>(std::max(m_timeoutMs, 0));
    int count = 0;
    if (m_reads == Reads::kTransfer) {
      if (m_held.empty()) Receive(deadline);
      count = Take(out, length);
      if (got) *got = count;
      return count > 0;
    }
    bool failed = false;
    for (;;) {
      count += Take(out + count, length - count);
      if (count == length) break;
      const std::optional<ExchangeScript::Input> input = m_script.NextInput(deadline);
      if (!input || input->kind == ExchangeScript::Input::kShortRead) break;
      if (input->kind == ExchangeScript::Input::kClosed) {
        failed = true;
        break;
      }
      m_held += input->bytes;
    }
    if (got) *got = count;
    return !failed && count == length;
  }

  int ReadAvailable(void* buffer, int max) override {
    if (!m_open || max < 0 || (buffer == nullptr && max > 0)) return -1;
    auto* out = static_cast<char*>(buffer);
    int count = Take(out, max);
    while (count < max) {
      // Only input that has arrived by now.
      const std::optional<ExchangeScript::Input> input = m_script.NextInput(m_script.Now());
      if (!input || input->kind == ExchangeScript::Input::kShortRead) break;
      if (input->kind == ExchangeScript::Input::kClosed) return count > 0 ? count : -1;
      m_held += input->bytes;
      count += Take(out + count, max - count);
      if (m_reads == Reads::kTransfer) break;  // one chunk at most
    }
    return count;
  }

  void DropHeldInput() override {
    if (m_reads == Reads::kTransfer) m_held.clear();
  }

  bool Write(const void* data, int length, int* written) override {
    if (written) *written = 0;
    if (!m_open || length < 0 || (data == nullptr && length > 0)) return false;
    if (!m_script.HostWrite(data, static_cast<std::size_t>(length))) return false;
    if (written) *written = length;
    return true;
  }

  bool IsAlive() override { return !m_script.IsClosed(); }

  // The baud rate of the last Open.
  int Baud() const { return m_baud; }

 private:
  // The next chunk that comes by `deadline` into m_held (kTransfer); nothing
  // on a time-out, a short read or a closed link.
  void Receive(std::uint32_t deadline) {
    const std::optional<ExchangeScript::Input> input = m_script.NextInput(deadline);
    if (input && input->kind == ExchangeScript::Input::kBytes) m_held = input->bytes;
  }

  int Take(char* out, int length) {
    const std::size_t n = std::min(m_held.size(), static_cast<std::size_t>(std::max(length, 0)));
    if (n > 0) std::memcpy(out, m_held.data(), n);
    m_held.erase(0, n);
    return static_cast<int>(n);
  }

  ExchangeScript& m_script;
  Reads m_reads;
  bool m_open = false;
  int m_baud = 0;
  std::string m_held;  // received, not read yet
};
