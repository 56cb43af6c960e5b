#include "library/flash/CFlashReporter.h"

void CFlashReporter::SetSink(IFlashSink* sink) {
  std::lock_guard lock(m_lock);
  m_sink = sink;
  m_traceOn.store(sink != nullptr && sink->WantsTrace());
}

void CFlashReporter::JobChanged(std::string_view name) {
  std::lock_guard lock(m_lock);
  if (m_sink) m_sink->JobChanged(name);
}

void CFlashReporter::ProgressChanged(int percent) {
  std::lock_guard lock(m_lock);
  if (m_sink) m_sink->ProgressChanged(percent);
}

void CFlashReporter::Trace(std::string_view text) {
  std::lock_guard lock(m_lock);
  if (m_sink && m_traceOn.load(std::memory_order_relaxed)) m_sink->Trace(text);
}
