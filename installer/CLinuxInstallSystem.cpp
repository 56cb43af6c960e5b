/*
 * Implements the installer's system interface on POSIX: the version comes from uname, paths from
 * std::filesystem, the staging directory from an environment variable, and copying goes through a
 * hidden temporary file renamed over the target. Registration runs udevadm twice as child
 * processes; RunProgram, LastLine and Joined serve only that step. CUsbInstaller calls Copy for
 * the rules file before Register, and Register ignores the path it is given. FileDescriptor owns
 * every descriptor these functions open.
 */
#include "installer/CLinuxInstallSystem.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/WriteAll.h"

// Handed to posix_spawnp so that udevadm gets the same environment as the installer.
extern char** environ;

namespace qor::installer {

namespace {

const std::vector<std::string> kReloadCommand = {"udevadm", "control", "--reload-rules"};
const std::vector<std::string> kTriggerCommand = {"udevadm", "trigger", "--subsystem-match=usb",
                                                  "--subsystem-match=hidraw", "--action=change"};
// Attached only to TargetUnwritable results.
constexpr const char* kCopyRetry =
    "Run the installer as root, or set QORUSBINSTALL_RULES_DIR to a directory you can write.";

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  // Joins the words with single spaces, e.g. {"udevadm", "control", "--reload-rules"} gives
  // "udevadm control --reload-rules".
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }
  // Closes now and says whether the last writes reached the file.
  bool Close() {
    // Set to -1 before closing, so the destructor never closes the number a second time, even when
    // close fails.
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

struct ProgramRun {
  bool started = false;
  int startError = 0;  // errno when not started
  int status = 0;      // waitpid status when started
  std::string output;  // standard output and error together
};

// Runs a program found through PATH with the process's environment, collects
// what it prints and waits for its end.
ProgramRun RunProgram(const std::vector<std::string>& args) {
  ProgramRun run;
  int pipeFds[2];
  // With O_CLOEXEC both pipe ends close in the child at exec; the dup2 copies on 1 and 2 do not
  // carry the flag, so the child keeps only those.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.startError = errno;
    return run;
  }
  FileDescriptor readEnd(pipeFds[0]);
  FileDescriptor writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so udevadm can never wait on the installer's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number rather than setting errno.
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end at once; while it held a writer, read would never see end of
  // file.
  writeEnd.Close();
  if (spawned != 0) {
    run.startError = spawned;
    return run;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past 64 KiB the output is dropped, but reading goes on, so the child never blocks on a full
    // pipe.
    if (run.output.size() < 65536) run.output.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A failed wait leaves started false, with errno as the reason.
  if (waited != pid) {
    run.startError = errno;
    return run;
  }
  run.started = true;
  run.status = status;
  return run;
}

// The last line a program printed, without surrounding blanks.
std::string LastLine(const std::string& output) {
  // For "ok\nerror: x \n", end is the index of 'x', begin the index after the first '\n', and the
  // result is "error: x"; empty or all-blank output gives "".
  std::size_t end = output.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return "";
  std::size_t begin = output.find_last_of('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  begin = output.find_first_not_of(" \t\r", begin);
  return output.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<SystemVersion> CLinuxInstallSystem::Version() {
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  SystemVersion version;
  version.platform = std::strcmp(names.sysname, "Linux") == 0 ? Platform::Linux : Platform::Other;
  // For a release of "5.15.0-91-generic" this reads 5 and 15; unparsed fields stay 0.
  std::sscanf(names.release, "%u.%u", &version.major, &version.minor);
  return version;
}

std::optional<std::string> CLinuxInstallSystem::FullPath(const std::string& name) {
  std::error_code error;
  // The error_code overload reports failure instead of throwing.
  std::filesystem::path path = std::filesystem::absolute(name, error);
  if (error) return std::nullopt;
  return path.string();
}

bool CLinuxInstallSystem::IsReadableFile(const std::string& path) {
  // Opening and then fstat-ing the same descriptor tests readability and file type on one object;
  // a failed open leaves -1, which the destructor skips.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  return fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> CLinuxInstallSystem::StagingDirectory(StagingPlace place) {
  if (place != StagingPlace::UdevRulesDirectory) return std::nullopt;
  const char* directory = std::getenv(kRulesDirVariable);
  // An empty value counts as unset.
  return directory != nullptr && directory[0] != '\0' ? directory : kDefaultRulesDir;
}

CopyResult CLinuxInstallSystem::Copy(const std::string& from, const std::string& to) {
  const auto failed = [](CopyResult::Status status, std::string reason) {
    return CopyResult{status, std::move(reason),
                      status == CopyResult::Status::TargetUnwritable ? kCopyRetry : ""};
  };
  FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (in.get() < 0) return failed(CopyResult::Status::SourceUnreadable, ErrorText(errno));
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return failed(CopyResult::Status::SourceUnreadable, "not a regular file");
  }

  const std::filesystem::path target(to);
  std::string hiddenName = ".";
  hiddenName += target.filename().string();
  hiddenName += ".XXXXXX";
  // For to = "dir/name.rules" this is "dir/.name.rules.XXXXXX", in the target's own directory so
  // that rename stays within one file system.
  std::string temporary = (target.parent_path() / hiddenName).string();
  // mkostemp replaces the Xs in the string itself, hence data(), and creates the file with
  // owner-only permissions, which fchmod widens below.
  FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) return failed(CopyResult::Status::TargetUnwritable, ErrorText(errno));
  // Removes the temporary on every failure once it exists.
  const auto abandon = [&temporary](CopyResult result) {
    ::unlink(temporary.c_str());
    return result;
  };

  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(failed(CopyResult::Status::SourceUnreadable, ErrorText(errno)));
    if (n == 0) break;
    if (const int errnum = platform::WriteAll(out.get(), buffer, static_cast<std::size_t>(n)); errnum != 0) {
      return abandon(failed(CopyResult::Status::TargetUnwritable, ErrorText(errnum)));
    }
  }
  // udev runs as root, but other users read the rules too (udevadm verify, cat).
  if (::fchmod(out.get(), 0644) != 0 || ::fsync(out.get()) != 0 || !out.Close()) {
    return abandon(failed(CopyResult::Status::TargetUnwritable, ErrorText(errno)));
  }
  // The fsync and the checked close come first, so the target's name never points at data that has
  // not been written.
  if (::rename(temporary.c_str(), to.c_str()) != 0) {
    return abandon(failed(CopyResult::Status::TargetUnwritable, ErrorText(errno)));
  }
  return {};
}

RegisterResult CLinuxInstallSystem::Register(const std::string&) {
  // Gives "Run as root: udevadm control --reload-rules && udevadm trigger ...", both steps
  // whichever one failed.
  const std::string retry = "Run as root: " + Joined(kReloadCommand) + " && " + Joined(kTriggerCommand);
  // Reload runs before trigger so the replayed events meet the new rules; the first command that
  // fails ends the loop.
  for (const auto& command : {kReloadCommand, kTriggerCommand}) {
    const ProgramRun run = RunProgram(command);
    if (!run.started) {
      // posix_spawnp reports ENOENT when no udevadm is found along PATH.
      const std::string reason = run.startError == ENOENT ? "udevadm not found" : ErrorText(run.startError);
      return {RegisterResult::Status::Unavailable, Joined(command), "could not be run (" + reason + ")",
              retry};
    }
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) continue;
    // Gives e.g. "failed with exit status 1", followed by the program's last line in parentheses
    // when it printed one.
    std::string reason = WIFEXITED(run.status)
                             ? "failed with exit status " + std::to_string(WEXITSTATUS(run.status))
                             : "was ended by signal " + std::to_string(WTERMSIG(run.status));
    const std::string said = LastLine(run.output);
    if (!said.empty()) reason += " (" + said + ")";
    return {RegisterResult::Status::Refused, Joined(command), reason, retry};
  }
  // Both commands exited with status 0; the default result is Registered.
  return {};
}

}  // namespace qor::installer
