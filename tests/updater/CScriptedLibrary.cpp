/*
 * Stands in for the device library, with answers taken from a script. Each call goes through
 * Enter, which appends "call <name> <args>" to the timeline (and to a log file when one is set)
 * and marks the name as entered. It then blocks while a test holds that name and, when the script
 * gives a gate path for it, until that file exists. Only after that is the scripted answer read.
 * One mutex guards all state, and one condition variable wakes both callers waiting on a hold and
 * tests waiting for a call to be entered.
 */
#include "CScriptedLibrary.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// E.g. port 3, type 6 gives "3 6".
std::string PortType(int port, int type) {
  return std::to_string(port) + " " + std::to_string(type);
}

// The whole file as bytes, or a marker when it cannot be opened.
std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<unreadable>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Any later call of this name blocks inside Enter until Release.
void CScriptedLibrary::Hold(const std::string& name) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_held.insert(name);
}

void CScriptedLibrary::Release(const std::string& name) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_held.erase(name);
  }
  // Notified after unlocking; a blocked Enter rechecks the held set itself.
  m_changed.notify_all();
}

bool CScriptedLibrary::WaitUntilEntered(const std::string& name, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(m_lock);
  // True at once if the name was entered earlier; false only when `limit` passes without it.
  return m_changed.wait_for(guard, limit, [&] { return m_entered.count(name) > 0; });
}

// Lets a front-end double interleave its own entries into the same timeline.
void CScriptedLibrary::Record(const std::string& entry) {
  std::lock_guard<std::mutex> guard(m_lock);
  AddEntry(entry);
}

void CScriptedLibrary::LogTo(const std::string& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_logPath = path;
}

// Callers hold `m_lock`. The log is opened and closed per entry, so each line is on disk as soon
// as it is added.
void CScriptedLibrary::AddEntry(const std::string& entry) {
  m_timeline.push_back(entry);
  if (m_logPath.empty()) return;
  std::ofstream log(m_logPath, std::ios::app);
  log << entry << '\n';
}

std::vector<std::string> CScriptedLibrary::Timeline() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_timeline;
}

std::vector<std::string> CScriptedLibrary::CallNames() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_callNames;
}

std::map<std::string, std::string> CScriptedLibrary::FilesGiven() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_files;
}

// The call is recorded and announced before the hold wait, so a test waiting with WaitUntilEntered
// sees a held call.
void CScriptedLibrary::Enter(const std::string& name, const std::string& args) {
  std::string gate;
  {
    std::unique_lock<std::mutex> guard(m_lock);
    AddEntry("call " + name + " " + args);
    m_callNames.push_back(name);
    m_entered.insert(name);
    m_changed.notify_all();
    m_changed.wait(guard, [&] { return m_held.count(name) == 0; });
    const auto found = m_script.gates.find(name);
    if (found != m_script.gates.end()) gate = found->second;
  }
  // The gate is polled outside the lock every 5 ms with no limit; an unset gate means no wait.
  while (!gate.empty() && ::access(gate.c_str(), F_OK) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool CScriptedLibrary::TextCall(const std::string& name, int port, int type,
                                std::optional<std::string> LibraryScript::*field, std::string& text) {
  Enter(name, PortType(port, type));
  std::lock_guard<std::mutex> guard(m_lock);
  // The member pointer picks which scripted answer to use; an unset one returns false and leaves
  // `text` as it was.
  const std::optional<std::string>& answer = m_script.*field;
  if (!answer) return false;
  text = *answer;
  return true;
}

bool CScriptedLibrary::FlashCall(const std::string& name, const std::string& path, int port, int type) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The file's content is captured before Enter can block, so it reflects the file as it was
    // when handed over.
    m_files[name] = ContentOf(path);
  }
  Enter(name, path + " " + PortType(port, type));
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_script.results.find(name);
  // A call with no scripted result succeeds.
  return found == m_script.results.end() || found->second;
}

bool CScriptedLibrary::GetBootInformation(std::string& text, int port, int type) {
  return TextCall("GetBootInformation", port, type, &LibraryScript::bootInformation, text);
}

bool CScriptedLibrary::GetProductInformation(std::string& text, int port, int type) {
  return TextCall("GetProductInformation", port, type, &LibraryScript::productInformation, text);
}

bool CScriptedLibrary::GetApplicationInformation(std::string& text, int port, int type) {
  return TextCall("GetApplicationInformation", port, type, &LibraryScript::applicationInformation, text);
}

bool CScriptedLibrary::GetCFinformation(std::string& text, int port, int type) {
  return TextCall("GetCFinformation", port, type, &LibraryScript::cfInformation, text);
}

int CScriptedLibrary::GetBatteryLevel(int port, int type) {
  Enter("GetBatteryLevel", PortType(port, type));
  std::lock_guard<std::mutex> guard(m_lock);
  const std::vector<int>& levels = m_script.batteryLevels;
  if (levels.empty()) return -1;
  // Each call moves one level on and the last level repeats; e.g. levels {20, 80} give 20, 80, 80,
  // and so on. With no levels every call gets -1.
  return levels[std::min(m_batteryCalls++, levels.size() - 1)];
}

std::string CScriptedLibrary::GetLastError(int type) {
  // Unlike the two calls below, this one is recorded and can be held.
  Enter("GetLastError", std::to_string(type));
  std::lock_guard<std::mutex> guard(m_lock);
  return m_script.lastError;
}

bool CScriptedLibrary::GetBootInformationFromBOOT(std::string& text, int port, int type) {
  return TextCall("GetBootInformationFromBOOT", port, type, &LibraryScript::bootFromBoot, text);
}

bool CScriptedLibrary::DownloadMOT(const std::string& path, int port, int type) {
  return FlashCall("DownloadMOT", path, port, type);
}

bool CScriptedLibrary::DownloadCFbyUpdater(const std::string& path, int port, int type) {
  return FlashCall("DownloadCFbyUpdater", path, port, type);
}

bool CScriptedLibrary::RepairMOT(const std::string& path, int port, int type) {
  return FlashCall("RepairMOT", path, port, type);
}

bool CScriptedLibrary::RepairCF(const std::string& path, int port, int type) {
  return FlashCall("RepairCF", path, port, type);
}

bool CScriptedLibrary::RebootUsingBoot(int port, int type) {
  Enter("RebootUsingBoot", PortType(port, type));
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_script.results.find("RebootUsingBoot");
  return found == m_script.results.end() || found->second;
}

bool CScriptedLibrary::WaitForMessage(std::string& text, int port, int type, unsigned timeoutMs) {
  // `timeoutMs` is only recorded; nothing here waits for it.
  Enter("WaitForMessage", PortType(port, type) + " " + std::to_string(timeoutMs));
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_script.startUpMessage) return false;
  text = *m_script.startUpMessage;
  return true;
}

// The timer calls these on every tick; they stay out of the timeline.
std::string CScriptedLibrary::GetJobName(int) {
  // These take only the lock and never block on holds or gates, so ticks keep being answered while
  // a flash call is held.
  std::lock_guard<std::mutex> guard(m_lock);
  return m_script.jobName;
}

int CScriptedLibrary::GetProgress(int) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_script.progress;
}
