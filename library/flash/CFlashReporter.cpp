/*
 * Forwards job, progress and trace reports to at most two sinks under one mutex. The atomic flag
 * mirrors whether either sink wants the trace, so TraceOn needs no lock.
 */
#include "library/flash/CFlashReporter.h"

void CFlashReporter::SetSink(IFlashSink* sink) {
  std::lock_guard lock(m_lock);
  m_sink = sink;
  m_sinkTraces = sink != nullptr && sink->WantsTrace();
  UpdateTraceOn();
}

void CFlashReporter::SetTraceSink(IFlashSink* sink) {
  std::lock_guard lock(m_lock);
  m_traceSink = sink;
  m_traceSinkTraces = sink != nullptr && sink->WantsTrace();
  UpdateTraceOn();
}

void CFlashReporter::UpdateTraceOn() {
  m_traceOn.store(m_sinkTraces || m_traceSinkTraces);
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
  // Each flag is true only with a non-null sink, so no separate null check is needed.
  if (m_sinkTraces) m_sink->Trace(text);
  if (m_traceSinkTraces) m_traceSink->Trace(text);
}
