// Hands the flash module's reports to the installed sink, one call at a time.
// Installing or removing a sink waits for a report in progress, so a sink
// may be destroyed as soon as it has been removed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "library/flash/IFlashSink.h"

class CFlashReporter {
 public:
  // null removes the sink.
  void SetSink(IFlashSink* sink);

  void JobChanged(std::string_view name);
  void ProgressChanged(int percent);
  // True while the installed sink wants the trace: build trace text only then.
  bool TraceOn() const { return m_traceOn.load(std::memory_order_relaxed); }
  void Trace(std::string_view text);

 private:
  mutable std::mutex m_lock;
  IFlashSink* m_sink = nullptr;
  std::atomic<bool> m_traceOn{false};
};
