// The traffic trace of the flash link written to a file.
//
// The file is named by the environment variable QORCOM_FLASH_TRACE, read
// once when the library's flash module is first used; unset or empty means
// no trace. The trace is appended to the file, so the traces of several runs
// follow one another. A file that cannot be opened means no trace, silently:
// the trace is a diagnostic aid and must never make a transfer fail.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "library/flash/CFlashReporter.h"
#include "library/flash/IFlashSink.h"

class CFlashTraceFile : public IFlashSink {
 public:
  static constexpr const char* kVariable = "QORCOM_FLASH_TRACE";

  // Opens the file named by QORCOM_FLASH_TRACE and, when it opened, installs
  // itself as the reporter's trace sink.
  explicit CFlashTraceFile(CFlashReporter& reporter);
  // The same with the path given; an empty path means no trace.
  CFlashTraceFile(CFlashReporter& reporter, const std::string& path);
  // Removes itself from the reporter (waiting for a trace write in progress).
  ~CFlashTraceFile() override;
  CFlashTraceFile(const CFlashTraceFile&) = delete;
  CFlashTraceFile& operator=(const CFlashTraceFile&) = delete;

  bool IsOpen() const { return m_file != nullptr; }

  bool WantsTrace() const override { return IsOpen(); }
  // Written through at once, so that the trace survives a crash.
  void Trace(std::string_view text) override;

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  CFlashReporter& m_reporter;
  std::unique_ptr<std::FILE, Closer> m_file;
};
