// Where the flash module reports what it does: the running job, its
// progress, and the traffic trace. The caller installs a sink on the module
// (CHexload::SetSink); front ends render it, tests record it, and the traffic
// trace file is one such sink (installed beside the caller's sink, see
// CFlashReporter::SetTraceSink). The library itself never prints.
//
// Calls come from the flash link thread (and from the caller's thread for
// jobs it queues or cancels), never two at once: the module serialises them.
// A sink must not call back into the flash module.
#pragma once

#include <string_view>

class IFlashSink {
 public:
  virtual ~IFlashSink() = default;
  // The job at the head of the queue changed; "Idle" when the queue emptied.
  virtual void JobChanged(std::string_view /*name*/) {}
  // The running job's progress, 0..100.
  virtual void ProgressChanged(int /*percent*/) {}
  // Whether the traffic trace is wanted: the module builds trace text only
  // while some sink says yes. Asked once, when the sink is installed.
  virtual bool WantsTrace() const { return false; }
  // A piece of the traffic trace (lines end "\r\n", as in the trace file).
  virtual void Trace(std::string_view /*text*/) {}
};
