// Pieces shared by the flash link tests: a client that records what the link
// hands up, a sink that records the trace, serial ports hidden from the link,
// and a bounded wait on observable state.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library/flash/IFlashSink.h"
#include "library/flash/IHexloadLink.h"

// Records every call from the link; safe to read while a link thread runs.
class RecordingClient : public IHexloadLinkClient {
 public:
  bool OnByte(std::uint8_t byte) override {
    std::lock_guard lock(m_lock);
    m_bytes.push_back(byte);
    return refuseAfter < 0 || static_cast<int>(m_bytes.size()) <= refuseAfter;
  }
  void SetRxChunkLength(int length) override {
    std::lock_guard lock(m_lock);
    m_chunks.push_back(length);
  }
  void Tick() override {
    ticks.fetch_add(1);
    std::function<void()> action;
    {
      std::lock_guard lock(m_lock);
      action = onTick;
    }
    if (action) action();
  }
  void Cancel() override { cancels.fetch_add(1); }

  std::vector<std::uint8_t> Bytes() const {
    std::lock_guard lock(m_lock);
    return m_bytes;
  }
  std::vector<int> Chunks() const {
    std::lock_guard lock(m_lock);
    return m_chunks;
  }
  void OnTick(std::function<void()> action) {
    std::lock_guard lock(m_lock);
    onTick = std::move(action);
  }

  std::atomic<int> ticks{0};
  std::atomic<int> cancels{0};
  // The receiver refuses every byte after this many (negative: never).
  int refuseAfter = -1;

 private:
  mutable std::mutex m_lock;
  std::vector<std::uint8_t> m_bytes;
  std::vector<int> m_chunks;
  std::function<void()> onTick;
};

class TraceRecorder : public IFlashSink {
 public:
  explicit TraceRecorder(bool wants = true) : m_wants(wants) {}
  bool WantsTrace() const override { return m_wants; }
  void Trace(std::string_view text) override {
    std::lock_guard lock(m_lock);
    m_text.append(text);
    ++m_calls;
  }
  std::string Text() const {
    std::lock_guard lock(m_lock);
    return m_text;
  }
  int Calls() const {
    std::lock_guard lock(m_lock);
    return m_calls;
  }
  void Clear() {
    std::lock_guard lock(m_lock);
    m_text.clear();
  }

 private:
  bool m_wants;
  mutable std::mutex m_lock;
  std::string m_text;
  int m_calls = 0;
};

// Points QORCOM_COM1..15 at a path that does not exist, so that only the
// pseudo-terminals a test creates afterwards are present; restores the
// environment when it goes.
class HiddenSerialPorts {
 public:
  HiddenSerialPorts() {
    for (int n = 1; n <= 15; ++n) {
      const std::string name = Name(n);
      const char* old = std::getenv(name.c_str());
      m_saved.push_back(old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), "/nonexistent/qorcom-test-port", 1);
    }
  }
  ~HiddenSerialPorts() {
    for (int n = 1; n <= 15; ++n) {
      const auto& old = m_saved[static_cast<std::size_t>(n - 1)];
      if (old) {
        setenv(Name(n).c_str(), old->c_str(), 1);
      } else {
        unsetenv(Name(n).c_str());
      }
    }
  }
  HiddenSerialPorts(const HiddenSerialPorts&) = delete;
  HiddenSerialPorts& operator=(const HiddenSerialPorts&) = delete;

 private:
  static std::string Name(int n) { return "QORCOM_COM" + std::to_string(n); }
  std::vector<std::optional<std::string>> m_saved;
};

// Polls `done` until it holds or `realMs` real milliseconds passed.
inline bool WaitUntil(const std::function<bool()>& done, int realMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}
