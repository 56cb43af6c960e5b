#include "updater/qt/PlatformProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <chrono>

#include "platform/UniqueFd.h"

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(20);
constexpr std::size_t kMaxComplaint = 4096;
constexpr int kPollMs = 20;

// Qt's complaints go to the pipe; a fatal one ends the child at once,
// before Qt aborts it (no core file, no crash report).
void ProbeMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  const QByteArray line = message.toLocal8Bit() + '\n';
  (void)!::write(2, line.constData(), static_cast<std::size_t>(line.size()));
  if (type == QtFatalMsg) ::_exit(1);
}

[[noreturn]] void Probe(const char* programName, int errorFd) {
  ::dup2(errorFd, 2);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
  }
  int argc = 1;
  char* argv[] = {const_cast<char*>(programName), nullptr};
  qInstallMessageHandler(ProbeMessage);
  // Ends this process when no platform plugin starts.
  QGuiApplication application(argc, argv);
  ::_exit(0);
}

std::string FirstLine(const std::string& text) {
  std::size_t start = text.find_first_not_of("\r\n");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

}  // namespace

bool QtPlatformStarts(const char* programName, std::string& why) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe for the display check";
    return false;
  }
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  const pid_t child = ::fork();
  if (child < 0) {
    why = "no process for the display check";
    return false;
  }
  if (child == 0) Probe(programName, writeEnd.Get());
  writeEnd.Reset();

  // The child's end is found by waitpid, not by the end of the pipe, which
  // a helper process started by the plugin could hold open.
  std::string complaint;
  auto collect = [&](int timeoutMs) {
    pollfd p{readEnd.Get(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return;
    char buffer[512];
    const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
    if (n > 0 && complaint.size() < kMaxComplaint) complaint.append(buffer, static_cast<std::size_t>(n));
  };
  const auto deadline = std::chrono::steady_clock::now() + kProbeLimit;
  int status = 0;
  pid_t reaped = 0;
  for (;;) {
    reaped = ::waitpid(child, &status, WNOHANG);
    if (reaped < 0 && errno == EINTR) continue;
    if (reaped != 0 || std::chrono::steady_clock::now() >= deadline) break;
    collect(kPollMs);
  }
  if (reaped < 0) {
    why = "the display check's process was lost";
    return false;
  }
  if (reaped == 0) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    why = "the display did not answer";
    return false;
  }
  collect(0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  why = FirstLine(complaint);
  if (why.empty()) why = "Qt's platform plugin did not start";
  return false;
}
