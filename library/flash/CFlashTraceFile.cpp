/*
 * Opens an append-mode trace file named by a given path or by the environment variable. It
 * registers itself as the reporter's trace sink only when the file opened. The destructor
 * unregisters it, and each Trace write is flushed at once.
 */
#include "library/flash/CFlashTraceFile.h"

#include <cstdlib>

namespace {

std::string PathFromEnvironment() {
  const char* path = std::getenv(CFlashTraceFile::kVariable);
  return path != nullptr ? path : "";
}

}  // namespace

CFlashTraceFile::CFlashTraceFile(CFlashReporter& reporter)
    : CFlashTraceFile(reporter, PathFromEnvironment()) {}

CFlashTraceFile::CFlashTraceFile(CFlashReporter& reporter, const std::string& path) : m_reporter(reporter) {
  if (path.empty()) return;
  m_file.reset(std::fopen(path.c_str(), "ab"));
  if (m_file) m_reporter.SetTraceSink(this);
}

CFlashTraceFile::~CFlashTraceFile() {
  if (m_file) m_reporter.SetTraceSink(nullptr);
}

void CFlashTraceFile::Trace(std::string_view text) {
  if (!m_file) return;
  std::fwrite(text.data(), 1, text.size(), m_file.get());
  std::fflush(m_file.get());
}
