// A CInstallSystem that plays any system the installer may meet: the version
// it reports, which source files are there, its staging directories, and how
// copying and registering go. It records every call, in order, so that a test
// sees what the installer asked of the system and what it left alone.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/CInstallSystem.h"

namespace qor::installer::test {

class CScriptedInstallSystem : public CInstallSystem {
 public:
  // What the system answers (a Windows NT machine with every file present, by default).
  std::optional<SystemVersion> version = SystemVersion{Platform::WindowsNT, 5, 1, "Service Pack 2"};
  std::string currentDirectory = "C:\\WORK";
  std::set<std::string> noFullPath;  // names FullPath fails for
  std::set<std::string> missing;     // names whose file is not in the current directory
  std::optional<std::string> setupSourceDirectory = "C:\\WINDOWS\\OPTIONS\\CABS";
  std::optional<std::string> temporaryDirectory = "C:\\DOCUME~1\\user\\LOCALS~1\\Temp\\";
  std::optional<std::string> udevRulesDirectory = "/etc/udev/rules.d";
  std::map<std::string, CopyResult> copyFailures;  // by target path
  RegisterResult registerResult;                   // Registered by default

  // What the installer did.
  std::vector<std::string> calls;
  std::map<std::string, int> timesCopied;  // by target path

  std::optional<SystemVersion> Version() override {
    calls.push_back("Version");
    return version;
  }

  std::optional<std::string> FullPath(const std::string& name) override {
    calls.push_back("FullPath " + name);
    if (noFullPath.count(name)) return std::nullopt;
    return currentDirectory + (currentDirectory.find('\\') != std::string::npos ? "\\" : "/") + name;
  }

  bool IsReadableFile(const std::string& path) override {
    calls.push_back("IsReadableFile " + path);
    for (const std::string& name : missing) {
      if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
        return false;
      }
    }
    return true;
  }

  std::optional<std::string> StagingDirectory(StagingPlace place) override {
    switch (place) {
      case StagingPlace::SetupSourceDirectory:
        calls.push_back("StagingDirectory setup-source");
        return setupSourceDirectory;
      case StagingPlace::TemporaryDirectory:
        calls.push_back("StagingDirectory temporary");
        return temporaryDirectory;
      case StagingPlace::UdevRulesDirectory:
        calls.push_back("StagingDirectory udev-rules");
        return udevRulesDirectory;
    }
    return std::nullopt;
  }

  CopyResult Copy(const std::string& from, const std::string& to) override {
    calls.push_back("Copy " + from + " -> " + to);
    const auto failure = copyFailures.find(to);
    if (failure != copyFailures.end()) return failure->second;
    ++timesCopied[to];
    return {};
  }

  RegisterResult Register(const std::string& path) override {
    calls.push_back("Register " + path);
    return registerResult;
  }
};

}  // namespace qor::installer::test
