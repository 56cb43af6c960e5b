// Hands the flash module's reports to the installed sinks, one call at a time.
// Installing or removing a sink waits for a report in progress, so a sink
// may be destroyed as soon as it has been removed.
//
// Two sinks may be installed: the caller's sink (SetSink) receives every
// report; the trace sink (SetTraceSink, the trace file) receives only the
// traffic trace. Either one may be installed or removed without the other.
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
  // null removes the trace sink.
  void SetTraceSink(IFlashSink* sink);

  void JobChanged(std::string_view name);
  void ProgressChanged(int percent);
  // True while an installed sink wants the trace: build trace text only then.
  bool TraceOn() const { return m_traceOn.load(std::memory_order_relaxed); }
  void Trace(std::string_view text);

 private:
  // With m_lock held.
  void UpdateTraceOn();

  mutable std::mutex m_lock;
  IFlashSink* m_sink = nullptr;
  bool m_sinkTraces = false;
  IFlashSink* m_traceSink = nullptr;
  bool m_traceSinkTraces = false;
  std::atomic<bool> m_traceOn{false};
};
