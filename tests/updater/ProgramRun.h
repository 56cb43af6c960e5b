// Runs a program the way a user or a script would: with standard input from
// /dev/null, closed, or a pseudo-terminal that the test types into. Output
// is collected as it comes, so a test can wait for a line before it acts.
// Every wait has a limit: a program that hangs fails the test, it does not
// stop the suite.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

enum class StdinMode { DevNull, Closed, Terminal };

class ProgramRun {
 public:
  // Starts `args[0]` with `args`, the test's environment plus `env`
  // ("NAME=value", in place of a variable of that name). In Terminal mode
  // the program's standard input, output and error are one pseudo-terminal
  // (its controlling terminal, 100 columns); otherwise output and error are
  // pipes of their own.
  ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& env, StdinMode mode)
      : m_mode(mode) {
    // The test's environment, with `env` in place of the variables it names.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      const bool replaced = std::any_of(
          env.begin(), env.end(), [&](const std::string& given) { return given.rfind(name + "=", 0) == 0; });
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    std::string slaveName;
    if (mode == StdinMode::Terminal) {
      m_fds[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (m_fds[0] < 0 || ::grantpt(m_fds[0]) != 0 || ::unlockpt(m_fds[0]) != 0) return;
      slaveName = ::ptsname(m_fds[0]);
      winsize size{};
      size.ws_col = 100;
      size.ws_row = 30;
      ::ioctl(m_fds[0], TIOCSWINSZ, &size);
      // Held open here too, so that the master never reads as hung up before
      // the program has opened its side; the program's end is found by
      // waitpid instead.
      m_slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
      if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
      m_fds[0] = outPipe[0];
      m_fds[1] = errPipe[0];
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid == 0) {
      if (mode == StdinMode::Terminal) {
        ::setsid();
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        if (slave < 0) ::_exit(126);
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
      } else {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        if (mode == StdinMode::DevNull) {
          const int null = ::open("/dev/null", O_RDONLY);
          ::dup2(null, 0);
        } else {
          ::close(0);
        }
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (mode != StdinMode::Terminal) {
      ::close(outPipe[1]);
      ::close(errPipe[1]);
    }
  }

  ~ProgramRun() {
    if (m_pid > 0 && m_status == kRunning) {
      ::kill(m_pid, SIGKILL);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    for (int fd : m_fds) {
      if (fd >= 0) ::close(fd);
    }
    if (m_slave >= 0) ::close(m_slave);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Waits until the output (standard output, or the terminal) holds `text`
  // after what earlier waits consumed; false after `limit`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::size_t at = m_out.find(text, m_seen);
      if (at != std::string::npos) {
        m_seen = at + text.size();
        return true;
      }
      if (!Pump(deadline)) return false;
    }
  }

  // Types into the terminal.
  void Type(const std::string& text) {
    if (m_mode == StdinMode::Terminal) (void)!::write(m_fds[0], text.data(), text.size());
  }

  void Signal(int sig) {
    if (m_pid > 0) ::kill(m_pid, sig);
  }

  // Waits for the end of the output and of the program; its exit status,
  // -1 when it had to be killed after `limit` or died from a signal.
  int Finish(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Pump(deadline)) {
    }
    if (m_status != kRunning) return m_status;
    // Output still open at the deadline: the program hangs.
    ::kill(m_pid, SIGKILL);
    Reap(0);
    m_status = -1;
    return m_status;
  }

  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }

 private:
  static constexpr int kRunning = -2;

  // Reads what is there, waiting until `deadline`; false when nothing more
  // can come or the time is up.
  bool Pump(std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2];
    nfds_t count = 0;
    std::string* sinks[2];
    int* owners[2];
    for (int i = 0; i < 2; ++i) {
      if (m_fds[i] < 0) continue;
      fds[count] = {m_fds[i], POLLIN, 0};
      sinks[count] = i == 0 ? &m_out : &m_err;
      owners[count] = &m_fds[i];
      ++count;
    }
    if (count == 0) {
      if (m_status == kRunning) Reap(0);
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // On a terminal the output never ends by itself: look at the program
    // between short waits.
    const int slice = m_mode == StdinMode::Terminal ? 50 : static_cast<int>(left.count());
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long>(slice, left.count())));
    if (ready < 0) return false;
    if (ready == 0) {
      if (m_mode == StdinMode::Terminal && Reap(WNOHANG)) {
        ::close(m_fds[0]);
        m_fds[0] = -1;
        return false;
      }
      return true;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // End of a pipe; on a terminal, EIO once the program has gone.
        ::close(*owners[i]);
        *owners[i] = -1;
      }
    }
    return true;
  }

  // True once the program has ended; its status is in m_status.
  bool Reap(int options) {
    int status = 0;
    if (::waitpid(m_pid, &status, options) != m_pid) return false;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  StdinMode m_mode;
  pid_t m_pid = -1;
  int m_slave = -1;
  int m_fds[2] = {-1, -1};  // output (or terminal master), error
  int m_status = kRunning;
  std::string m_out;
  std::string m_err;
  std::size_t m_seen = 0;
};
