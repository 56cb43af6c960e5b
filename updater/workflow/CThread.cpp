#include "updater/workflow/CThread.h"

#include <system_error>

#include "updater/workflow/CUpdateWorkflow.h"
#include "updater/workflow/UpdateTexts.h"

namespace {

// "ProductID: %s , BootVersion: %d": the word after the first 11 characters,
// up to the space that follows it; empty when there is no such space.
std::string ProductFromBootText(const std::string& text) {
  if (text.size() <= 11) return {};
  const std::string rest = text.substr(11);
  const std::size_t space = rest.find(' ');
  return space == std::string::npos ? std::string() : rest.substr(0, space);
}

}  // namespace

CThread::~CThread() {
  Join();
}

bool CThread::Resume() {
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
  CUpdateWorkflow& owner = *m_owner;
  IUpdateLibrary& library = owner.m_library;
  const int port = owner.m_settings.devicePort;
  const int type = owner.m_settings.deviceType;
  const std::string firmware = owner.m_package.FirmwareFile();
  const std::string config = owner.m_package.ConfigFile();

  if (m_job == CUpdateWorkflow::kJobCatchBoot) {
    std::string text;
    const bool caught = library.GetBootInformationFromBOOT(text, port, type);
    if (caught) owner.m_bootProductName = ProductFromBootText(text);
    owner.m_bootCaught.store(caught, std::memory_order_release);
    owner.BootJobEnded();
    m_ended.store(true, std::memory_order_release);
    return;
  }

  bool success = false;
  switch (m_job) {
    case CUpdateWorkflow::kJobFirmware:
      SetStepText(texts::kStepFirmware);
      success = library.DownloadMOT(firmware, port, type);
      break;
    case CUpdateWorkflow::kJobConfigAndFirmware:
      SetStepText(texts::kStepConfig);
      success = library.DownloadCFbyUpdater(config, port, type);
      if (success) {
        SetStepText(texts::kStepFirmware);
        success = library.RepairMOT(firmware, port, type);
      }
      break;
    case CUpdateWorkflow::kJobRepair:
      SetStepText(texts::kStepConfig);
      success = library.RebootUsingBoot(port, type);
      if (success) success = library.RepairCF(config, port, type);
      if (success) {
        SetStepText(texts::kStepFirmware);
        success = library.RepairMOT(firmware, port, type);
      }
      break;
    default:
      break;
  }
  owner.m_success = success;
  m_ended.store(true, std::memory_order_release);
  owner.m_doneEvent.Set();
}
