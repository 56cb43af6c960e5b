// What the installer needs of the operating system, in one small interface:
// the version it reports, paths, the staging directories, copying and the
// registration of the staged file. The installer's decisions (CUsbInstaller)
// are written against it once; each system implements it, and the tests play
// every system through a double.
#pragma once

#include <optional>
#include <string>

namespace qor::installer {

enum class Platform { Windows9x, WindowsNT, Win32s, Linux, Other };

// The version the running system reports.
struct SystemVersion {
  Platform platform = Platform::Other;
  unsigned major = 0;
  unsigned minor = 0;
  std::string servicePack;  // Windows: the service-pack text, "" when none
};

// Where the driver files of a system go before they are registered.
enum class StagingPlace {
  SetupSourceDirectory,  // Windows 9x: the setup source directory in the registry
  TemporaryDirectory,    // Windows NT: the user's temporary directory
  UdevRulesDirectory,    // Linux: the directory udev reads local rules from
};

struct CopyResult {
  enum class Status {
    Copied,
    SourceUnreadable,  // the source file is missing or cannot be read
    TargetUnwritable,  // the target cannot be written (permission, missing directory...)
  };
  Status status = Status::Copied;
  std::string reason;  // why it was not copied, in the system's words
  std::string retry;   // what a person can do about an unwritable target
};

struct RegisterResult {
  enum class Status {
    Registered,
    Refused,      // the system was asked and said no
    Unavailable,  // the system could not be asked at all
  };
  Status status = Status::Registered;
  std::string command;  // the step that failed, as a person would type it
  std::string reason;   // why it failed, in the system's words
  std::string retry;    // what to run by hand (with the rights needed) to finish
};

class CInstallSystem {
 public:
  virtual ~CInstallSystem() = default;

  // The running system's version; nothing when it cannot be determined.
  virtual std::optional<SystemVersion> Version() = 0;

  // `name` made absolute against the process's current directory; nothing
  // when that cannot be done. The file need not exist.
  virtual std::optional<std::string> FullPath(const std::string& name) = 0;

  // True when `path` names a regular file this process can read.
  virtual bool IsReadableFile(const std::string& path) = 0;

  // The directory of `place`, as the system names it (a trailing separator
  // may or may not be there); nothing when the system cannot say.
  virtual std::optional<std::string> StagingDirectory(StagingPlace place) = 0;

  // Copies the file `from` to `to`, replacing a file of that name. Either
  // the whole file is there afterwards or `to` is unchanged.
  virtual CopyResult Copy(const std::string& from, const std::string& to) = 0;

  // Asks the system to take up the staged file `path` (the driver's INF
  // file, the udev rules file). May block while the system works.
  virtual RegisterResult Register(const std::string& path) = 0;
};

}  // namespace qor::installer
