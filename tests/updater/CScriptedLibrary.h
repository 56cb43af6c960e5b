// A library double for the update workflow: answers from a script, records
// every call in one timeline (which the scripted front end shares), and can
// hold a call until the test releases it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/workflow/IUpdateLibrary.h"

struct LibraryScript {
  // nullopt: the call fails.
  std::optional<std::string> bootInformation = "BOV: Boot 1.2\n\r";
  std::optional<std::string> productInformation = "PID: Pellam\n\r";
  std::optional<std::string> applicationInformation = "APV: App. 2.5.0.0\n\r";
  std::optional<std::string> cfInformation = "CFI: 3.0\n\r";
  // One level per call, the last one repeating.
  std::vector<int> batteryLevels = {4};
  std::string lastError = "No error occurred";
  std::optional<std::string> bootFromBoot = "ProductID: Pellam , BootVersion: 3";
  // Results of the flash operations by name (DownloadMOT, ...); true when absent.
  std::map<std::string, bool> results;
  std::optional<std::string> startUpMessage = "Device Started - OK\n\r";
  std::string jobName;
  int progress = 0;
  // Calls by name that wait until a file exists: the program's tests hold
  // a call this way from outside the process.
  std::map<std::string, std::string> gates;
};

class CScriptedLibrary : public IUpdateLibrary {
 public:
  explicit CScriptedLibrary(LibraryScript script = {}) : m_script(std::move(script)) {}

  // Changes the script; calls from now on see the change.
  template <typename Change>
  void Edit(Change change) {
    std::lock_guard<std::mutex> guard(m_lock);
    change(m_script);
  }

  // The next calls of `name` wait in the call until Release(name).
  void Hold(const std::string& name);
  void Release(const std::string& name);
  // Waits until a call of `name` has been entered (and is held, if held);
  // false after `limit`.
  bool WaitUntilEntered(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // The timeline: "call <name> <args>" for library calls, whatever the
  // front end adds through Record. With LogTo, each entry is also appended
  // to `path` at once (for a program that may end without returning).
  void Record(const std::string& entry);
  void LogTo(const std::string& path);
  std::vector<std::string> Timeline() const;
  // The names of the library calls, in order.
  std::vector<std::string> CallNames() const;
  // The bytes of the file each path-taking call was given, read when called.
  std::map<std::string, std::string> FilesGiven() const;

  bool GetBootInformation(std::string& text, int port, int type) override;
  bool GetProductInformation(std::string& text, int port, int type) override;
  bool GetApplicationInformation(std::string& text, int port, int type) override;
  bool GetCFinformation(std::string& text, int port, int type) override;
  int GetBatteryLevel(int port, int type) override;
  std::string GetLastError(int type) override;
  bool GetBootInformationFromBOOT(std::string& text, int port, int type) override;
  bool DownloadMOT(const std::string& path, int port, int type) override;
  bool DownloadCFbyUpdater(const std::string& path, int port, int type) override;
  bool RepairMOT(const std::string& path, int port, int type) override;
  bool RepairCF(const std::string& path, int port, int type) override;
  bool RebootUsingBoot(int port, int type) override;
  bool WaitForMessage(std::string& text, int port, int type, unsigned timeoutMs) override;
  std::string GetJobName(int type) override;
  int GetProgress(int type) override;

 private:
  void AddEntry(const std::string& entry);  // under m_lock
  // Records the call, waits while it is held or gated.
  void Enter(const std::string& name, const std::string& args);
  bool TextCall(const std::string& name, int port, int type, std::optional<std::string> LibraryScript::*field,
                std::string& text);
  bool FlashCall(const std::string& name, const std::string& path, int port, int type);

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  LibraryScript m_script;
  std::size_t m_batteryCalls = 0;
  std::vector<std::string> m_timeline;
  std::string m_logPath;
  std::vector<std::string> m_callNames;
  std::map<std::string, std::string> m_files;
  std::set<std::string> m_held;
  std::multiset<std::string> m_entered;
};
