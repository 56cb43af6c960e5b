#include "installer/CUsbInstaller.h"

#include <vector>

#include "installer/SystemKind.h"

namespace qor::installer {

namespace {

constexpr const char* kWrongSystemText = "Error: Wrong Operating System\n";
constexpr const char* kRegistryText = "Error: Can't access registry.\n";
constexpr const char* kSetupApiText = "Error: SetupCopyOEMInf Failed.\n";
constexpr const char* kSuccessText = "Driver Installed successfully.\n";

// The driver files of one kind of system and where they go.
struct DriverFiles {
  std::vector<std::string> sources;  // in the current directory, in copy order
  std::vector<std::string> staged;   // names of the copies; the first is registered
  StagingPlace place;
  char separator;         // of the system's paths
  bool explainsFailures;  // says why a copy or the registration failed
};

std::optional<DriverFiles> DriverFilesFor(SystemKind kind) {
  const std::vector<std::string> stagedPair = {"Corvin2G.inf", "Corvin2G.sys"};
  const std::vector<std::string> win98Pair = {"Win98_Corvin2G.inf", "Win98_Corvin2G.sys"};
  const std::vector<std::string> ntPair = {"WinXP_2K_Me_Corvin2G.inf", "WinXP_2K_Me_Corvin2G.sys"};
  switch (kind) {
    case SystemKind::Windows98SE:
      return DriverFiles{win98Pair, stagedPair, StagingPlace::SetupSourceDirectory, '\\', false};
    case SystemKind::WindowsMe:
      return DriverFiles{ntPair, stagedPair, StagingPlace::SetupSourceDirectory, '\\', false};
    case SystemKind::WindowsNT:
      return DriverFiles{ntPair, stagedPair, StagingPlace::TemporaryDirectory, '\\', false};
    case SystemKind::Linux:
      return DriverFiles{
          {kUdevRulesFileName}, {kUdevRulesFileName}, StagingPlace::UdevRulesDirectory, '/', true};
    case SystemKind::Unsupported:
    case SystemKind::Windows95:
    case SystemKind::Windows98:
      break;
  }
  return std::nullopt;
}

// The directory followed by the name. A setup source directory is stored
// without a trailing separator ("C:\WINDOWS\OPTIONS\CABS"): joined as it
// stands, the copies would land beside it under other names, where the INF
// file would not find its SYS file. So a separator goes in when missing.
std::string JoinPath(const std::string& directory, const std::string& name, char separator) {
  const char last = directory.back();
  if (last == separator || last == '/') return directory + name;
  return directory + separator + name;
}

}  // namespace

InstallOutcome CUsbInstaller::Install() {
  const std::optional<DriverFiles> files = DriverFilesFor(SystemKindOf(m_system.Version()));
  if (!files) return {kNotInstalled, kWrongSystemText};

  std::vector<std::string> sources;
  for (const std::string& name : files->sources) {
    std::optional<std::string> path = m_system.FullPath(name);
    if (!path) return {kNotInstalled, ""};
    sources.push_back(*path);
  }
  // All files must be there before anything is staged: an INF file staged
  // without its SYS file would only fail later, at the device's plug-in.
  for (const std::string& path : sources) {
    if (!m_system.IsReadableFile(path)) return {kNotInstalled, ""};
  }

  const std::optional<std::string> directory = m_system.StagingDirectory(files->place);
  if (!directory || directory->empty()) {
    return {kNotInstalled, files->place == StagingPlace::SetupSourceDirectory ? kRegistryText : ""};
  }

  std::vector<std::string> targets;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    targets.push_back(JoinPath(*directory, files->staged[i], files->separator));
    const CopyResult copy = m_system.Copy(sources[i], targets.back());
    if (copy.status == CopyResult::Status::Copied) continue;
    if (copy.status == CopyResult::Status::TargetUnwritable && files->explainsFailures) {
      return {kNotInstalled,
              "Error: Can't write " + targets.back() + ": " + copy.reason + ". " + copy.retry + "\n"};
    }
    return {kNotInstalled, ""};
  }

  const RegisterResult registered = m_system.Register(targets.front());
  if (registered.status == RegisterResult::Status::Registered) return {kInstalled, kSuccessText};
  if (!files->explainsFailures) return {kNotInstalled, kSetupApiText};
  return {kNotInstalled, "Error: Can't register " + targets.front() + ": '" + registered.command + "' " +
                             registered.reason + ". " + registered.retry + "\n"};
}

}  // namespace qor::installer
