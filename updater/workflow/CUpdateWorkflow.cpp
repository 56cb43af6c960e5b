#include "updater/workflow/CUpdateWorkflow.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/Clock.h"
#include "updater/package/VersionNumbers.h"

namespace {

constexpr int kBatteryLevelNeeded = 2;
constexpr unsigned kStartUpWaitMs = 25000;
constexpr unsigned kDoneWaitMs = 100;
constexpr int kBootPolls = 20;
constexpr unsigned kBootPollMs = 100;

// The remote's replies start with a 5-character tag ("PID: ", "APV: ").
std::string AfterTag(const std::string& reply) {
  return reply.size() > 5 ? reply.substr(5) : std::string();
}

std::string ProductFromReply(const std::string& reply) {
  std::string name = AfterTag(reply);
  name.erase(std::min(name.find_first_of("\r\n"), name.size()));
  return name;
}

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The job name with a colon, every "target" in it made "remote".
std::string JobLine(std::string name) {
  if (name.empty()) return name;
  const std::string from = "target";
  const std::string to = "remote";
  for (std::size_t at = name.find(from); at != std::string::npos; at = name.find(from, at + to.size())) {
    name.replace(at, from.size(), to);
  }
  return name + ":";
}

}  // namespace

CUpdateWorkflow::CUpdateWorkflow(IUpdateLibrary& library, IUpdateFrontEnd& frontEnd, CUpdatePackage& package,
                                 UpdateSettings settings)
    : m_library(library), m_frontEnd(frontEnd), m_package(package), m_settings(std::move(settings)) {}

CUpdateWorkflow::~CUpdateWorkflow() {
  // Before any member goes: a worker uses the library, the event and the
  // reset-dialog lock to its end.
  m_worker.reset();
  m_bootWorker.reset();
}

bool CUpdateWorkflow::HasBusyWorker() const {
  return (m_worker && !m_worker->HasEnded()) || (m_bootWorker && !m_bootWorker->HasEnded());
}

int CUpdateWorkflow::EndProgram(int status) const {
  if (!HasBusyWorker()) return status;
  for (const std::string& name : {m_package.FirmwareFile(), m_package.ConfigFile()}) {
    if (!name.empty()) ::unlink(name.c_str());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

void CUpdateWorkflow::OnStart() {
  // One worker at a time: the buttons are disabled while an update runs, but
  // a job-1 worker left behind by a cancelled repair may still be waiting
  // for the boot loader.
  if (m_running || HasBusyWorker()) return;
  m_bootWorker.reset();
  m_outcome = UpdateOutcome::None;

  const int port = m_settings.devicePort;
  const int type = m_settings.deviceType;
  bool identified = m_library.GetBootInformation(m_bootInfo, port, type);
  if (identified) identified = m_library.GetProductInformation(m_productName, port, type);
  if (identified) {
    m_productName = ProductFromReply(m_productName);
    StartNormalUpdate();
  } else {
    StartRepair();
  }
}

bool CUpdateWorkflow::CheckBattery() {
  const int level = m_library.GetBatteryLevel(m_settings.devicePort, m_settings.deviceType);
  if (level >= kBatteryLevelNeeded) return true;
  // A remote that answered with a low level leaves no error behind.
  const bool answered = m_library.GetLastError(m_settings.deviceType) == texts::kNoErrorOccurred;
  m_frontEnd.ShowMessage(answered ? texts::kBatteryLow : texts::kNoResponse, MessageIcon::Stop);
  Finish(UpdateOutcome::Refused);
  return false;
}

bool CUpdateWorkflow::Confirmed(UpdateDialog dialog) {
  if (m_frontEnd.Ask({dialog, {}, {}}) == kResultOk) return true;
  Finish(UpdateOutcome::Cancelled);
  return false;
}

bool CUpdateWorkflow::FindEntriesFor(const std::string& productName) {
  const bool found = m_settings.packagePath.empty()
                         ? m_package.FindPackageEntries(productName)
                         : m_package.FindPackageEntries(productName, m_settings.packagePath);
  if (found) return true;
  m_frontEnd.Ask({UpdateDialog::NotCompatible, {}, {}});
  Finish(UpdateOutcome::Refused);
  return false;
}

void CUpdateWorkflow::StartNormalUpdate() {
  const int port = m_settings.devicePort;
  const int type = m_settings.deviceType;
  if (!CheckBattery()) return;
  if (!FindEntriesFor(m_productName)) return;

  std::string application;
  const std::string deviceVersion = m_library.GetApplicationInformation(application, port, type)
                                        ? Trimmed(AfterTag(application))
                                        : std::string(texts::kNotAcquired);
  if (!ConfirmVersions(deviceVersion)) return;

  std::string configInfo;
  m_configInfo = m_library.GetCFinformation(configInfo, port, type) ? configInfo : texts::kNotAcquired;

  const int keep = m_frontEnd.Ask({UpdateDialog::KeepConfig, {}, {}});
  if (keep != kKeepConfigYes && keep != kKeepConfigNo) {
    Finish(UpdateOutcome::Cancelled);
    return;
  }
  if (!CheckBattery()) return;
  StartWorker(keep == kKeepConfigYes ? CThread::WriteJob::Firmware : CThread::WriteJob::ConfigAndFirmware,
              kNormalTimerMs);
}

bool CUpdateWorkflow::ConfirmVersions(const std::string& deviceVersion) {
  const std::string& newVersion = m_package.NewVersion();
  const std::string& limit = m_package.VersionLimit();
  const VersionNumbers n = ParseVersion(newVersion);
  const VersionNumbers d = ParseVersion(deviceVersion);
  const VersionNumbers l = ParseVersion(limit);

  UpdateQuestion versions{UpdateDialog::Versions, texts::kVersionLinePrefix + deviceVersion,
                          texts::kVersionLinePrefix + newVersion};
  if (m_frontEnd.Ask(versions) != kResultOk) {
    Finish(UpdateOutcome::Cancelled);
    return false;
  }
  if (!IsNoLimit(limit)) {
    // A package newer than the limit may not go below the remote's version;
    // one at or below the limit only onto a remote below the limit.
    const bool refused = CompareVersions(n, l) > 0 ? CompareVersions(n, d) < 0 : CompareVersions(l, d) <= 0;
    if (refused) {
      m_frontEnd.ShowMessage(texts::kDowngradeRefused, MessageIcon::Stop);
      Finish(UpdateOutcome::Refused);
      return false;
    }
  }
  if (CompareVersions(n, d) < 0) return Confirmed(UpdateDialog::Downgrade);
  return true;
}

void CUpdateWorkflow::StartRepair() {
  if (!Confirmed(UpdateDialog::NoVersion)) return;

  m_doneEvent.Reset();
  // Only a name read in this repair may select the entries to write.
  m_bootProductName.clear();
  m_bootCaught.store(false);
  {
    std::lock_guard<std::mutex> guard(m_resetLock);
    m_bootJobEnded = false;
  }
  auto worker = CThread::CatchBootLoader(
      m_library, m_settings.devicePort, m_settings.deviceType,
      [this](bool caught, std::string productName) { BootJobEnded(caught, std::move(productName)); });
  if (!worker->Resume()) {
    Finish(UpdateOutcome::NoWorker);
    return;
  }
  m_bootWorker = std::move(worker);

  if (!WaitForBootLoader()) {
    m_frontEnd.ShowMessage(texts::kRepairCancelled, MessageIcon::Stop);
    Finish(UpdateOutcome::Cancelled);
    m_frontEnd.CloseMainWindow();
    return;
  }
  // The worker has reported; what it wrote is ours once it has gone.
  m_bootWorker.reset();
  if (!m_bootCaught.load()) {
    // The boot loader never answered: there is no product to look up.
    m_frontEnd.ShowMessage(texts::kCommunicationError, MessageIcon::Exclamation);
    Finish(UpdateOutcome::Failed);
    return;
  }
  // An empty name would match every entry, whatever the remote is.
  if (m_bootProductName.empty()) {
    m_frontEnd.Ask({UpdateDialog::NotCompatible, {}, {}});
    Finish(UpdateOutcome::Refused);
    return;
  }
  if (!FindEntriesFor(m_bootProductName)) return;
  StartWorker(CThread::WriteJob::Repair, kRepairTimerMs);
}

bool CUpdateWorkflow::WaitForBootLoader() {
  for (int poll = 0; poll < kBootPolls && !m_bootCaught.load(); ++poll) {
    {
      std::lock_guard<std::mutex> guard(m_resetLock);
      if (m_bootJobEnded) return true;
    }
    qor::platform::SleepMs(kBootPollMs);
  }
  CDialogEnder ender;
  {
    // A job that has already ended will end no dialog: then none is shown.
    std::lock_guard<std::mutex> guard(m_resetLock);
    if (m_bootCaught.load() || m_bootJobEnded) return true;
    m_resetDialog = &ender;
  }
  const int result = m_frontEnd.ShowResetButtonDialog(ender);
  {
    std::lock_guard<std::mutex> guard(m_resetLock);
    m_resetDialog = nullptr;
  }
  return result == kResultOk;
}

void CUpdateWorkflow::BootJobEnded(bool caught, std::string productName) {
  if (caught) m_bootProductName = std::move(productName);
  m_bootCaught.store(caught, std::memory_order_release);
  std::lock_guard<std::mutex> guard(m_resetLock);
  m_bootJobEnded = true;
  // Ended with result 1 on failure too: the dialog thread then sees that
  // the boot loader was not caught.
  if (m_resetDialog) {
    m_resetDialog->End(kResultOk);
    m_resetDialog = nullptr;
  }
}

void CUpdateWorkflow::StartWorker(CThread::WriteJob job, unsigned timerMs) {
  m_doneEvent.Reset();
  m_frontEnd.SetTimer(timerMs);
  auto worker = CThread::WriteRemote(job, m_library, m_settings.devicePort, m_settings.deviceType,
                                     m_package.FirmwareFile(), m_package.ConfigFile(), m_doneEvent);
  if (!worker->Resume()) {
    Finish(UpdateOutcome::NoWorker);
    return;
  }
  m_worker = std::move(worker);
  m_running = true;
  m_frontEnd.EnableButtons(false);
}

void CUpdateWorkflow::OnTimer() {
  if (m_doneEvent.WaitFor(qor::platform::ScaledDuration(kDoneWaitMs)) && m_worker) {
    // The worker signals as its last act; its result is ours once it has gone.
    m_worker->Join();
    const bool success = m_worker->Succeeded();
    m_worker.reset();
    if (success) {
      m_jobText = texts::kWaitingForStartUp;
      m_progress = 0;
      m_frontEnd.ShowDisplay({m_jobText, m_statusText, m_progress});
      std::string message;
      const bool reported =
          m_library.WaitForMessage(message, m_settings.devicePort, m_settings.deviceType, kStartUpWaitMs);
      if (reported && message.find(texts::kDeviceStartedOk) != std::string::npos) {
        m_frontEnd.ShowMessage(texts::kComplete, MessageIcon::Information);
        Finish(UpdateOutcome::Complete);
      } else {
        m_frontEnd.ShowMessage(texts::kUnsuccessful, MessageIcon::Exclamation);
        Finish(UpdateOutcome::Failed);
      }
    } else {
      m_frontEnd.ShowMessage(texts::kCommunicationError, MessageIcon::Exclamation);
      Finish(UpdateOutcome::Failed);
    }
    m_running = false;
    m_frontEnd.EnableButtons(true);
  }
  RefreshDisplay();
}

void CUpdateWorkflow::RefreshDisplay() {
  const int type = m_settings.deviceType;
  m_jobText = JobLine(m_library.GetJobName(type));
  m_progress = std::clamp(m_library.GetProgress(type), 0, 100);
  m_statusText = m_worker ? m_worker->StepText() : std::string();
  m_frontEnd.ShowDisplay({m_jobText, m_statusText, m_progress});
}
