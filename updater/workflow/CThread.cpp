/*
 * Runs the worker thread's single job. The two factories fill the one private constructor: a boot
 * loader catch has no write job and no done event, and a write job has no boot report. Run picks
 * the path from m_writeJob and calls the library steps in order, stopping at the first that fails.
 * The step text is guarded by its own mutex, and the end is published through m_ended and then the
 * done event.
 */
#include "updater/workflow/CThread.h"

#include <system_error>
#include <utility>

#include "updater/workflow/UpdateTexts.h"

namespace {

// "ProductID: %s , BootVersion: %d": the word after the first 11 characters,
// up to the space that follows it; empty when there is no such space.
std::string ProductFromBootText(const std::string& text) {
  // With "ProductID: ABC , BootVersion: 2", the first 11 characters are "ProductID: ", the rest
  // starts with "ABC", and the space after it gives "ABC".
  if (text.size() <= 11) return {};
  const std::string rest = text.substr(11);
  const std::size_t space = rest.find(' ');
  return space == std::string::npos ? std::string() : rest.substr(0, space);
}

}  // namespace

std::unique_ptr<CThread> CThread::CatchBootLoader(IUpdateLibrary& library, int port, int type,
                                                  BootReport report) {
  return std::unique_ptr<CThread>(
      new CThread(std::nullopt, library, port, type, {}, {}, std::move(report), nullptr));
}

std::unique_ptr<CThread> CThread::WriteRemote(WriteJob job, IUpdateLibrary& library, int port, int type,
                                              std::string firmwareFile, std::string configFile,
                                              CManualResetEvent& done) {
  return std::unique_ptr<CThread>(
      new CThread(job, library, port, type, std::move(firmwareFile), std::move(configFile), {}, &done));
}

CThread::CThread(std::optional<WriteJob> writeJob, IUpdateLibrary& library, int port, int type,
                 std::string firmwareFile, std::string configFile, BootReport bootReport,
                 CManualResetEvent* done)
    : m_writeJob(writeJob),
      m_library(library),
      m_port(port),
      m_type(type),
      m_firmwareFile(std::move(firmwareFile)),
      m_configFile(std::move(configFile)),
      m_bootReport(std::move(bootReport)),
      m_done(done) {}

CThread::~CThread() {
  // Joining here means destroying a worker blocks until its job's library calls return.
  Join();
}

bool CThread::Resume() {
  // std::thread throws std::system_error when no thread can be created, and that becomes a false
  // return.
  try {
    m_thread = std::thread([this] { Run(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void CThread::Join() {
  if (m_thread.joinable()) m_thread.join();
}

std::string CThread::StepText() const {
  std::lock_guard<std::mutex> guard(m_stepLock);
  return m_stepText;
}

void CThread::SetStepText(const char* text) {
  std::lock_guard<std::mutex> guard(m_stepLock);
  m_stepText = text;
}

void CThread::Run() {
  // Job 1 ends without a done event, since its owner learns of the end through the report.
  if (!m_writeJob) {
    std::string text;
    const bool caught = m_library.GetBootInformationFromBOOT(text, m_port, m_type);
    m_bootReport(caught, caught ? ProductFromBootText(text) : std::string());
    m_ended.store(true, std::memory_order_release);
    return;
  }

  bool success = false;
  switch (*m_writeJob) {
    case WriteJob::Firmware:
      SetStepText(texts::kStepFirmware);
      success = m_library.DownloadMOT(m_firmwareFile, m_port, m_type);
      break;
    case WriteJob::ConfigAndFirmware:
      SetStepText(texts::kStepConfig);
      success = m_library.DownloadCFbyUpdater(m_configFile, m_port, m_type);
      if (success) {
        SetStepText(texts::kStepFirmware);
        success = m_library.RepairMOT(m_firmwareFile, m_port, m_type);
      }
      break;
    case WriteJob::Repair:
      SetStepText(texts::kStepConfig);
      // The reboot step runs under the configuration step text, and each later step runs only if
      // the one before it succeeded.
      success = m_library.RebootUsingBoot(m_port, m_type);
      if (success) success = m_library.RepairCF(m_configFile, m_port, m_type);
      if (success) {
        SetStepText(texts::kStepFirmware);
        success = m_library.RepairMOT(m_firmwareFile, m_port, m_type);
      }
      break;
  }
  // m_success is written before the release store and the Set, so a reader that has seen either
  // one reads the final result.
  m_success = success;
  m_ended.store(true, std::memory_order_release);
  m_done->Set();
}
