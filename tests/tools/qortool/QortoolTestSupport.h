// What the tests of qortool's transfer commands share: running qortool
// (to its end, or in the background with its stderr read as it comes), a
// folder of files, firmware as S-records, and the serial remote of type 0.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "RunCommand.h"
#include "SRecordText.h"
#include "simulator/CRemote.h"

namespace qortool_test {

using qor::sim::CRemoteProfile;
using qor::sim::CRemoteState;
using qor::sim::RemoteProgram;
using qor::test::CommandResult;
using qor::test::RunCommand;
using Bytes = std::vector<std::uint8_t>;

inline CommandResult Qortool(std::vector<std::string> args) {
  args.insert(args.begin(), QORTOOL_PATH);
  return RunCommand(args);
}

// qortool running in the background, its stderr read as it comes.
class RunningQortool {
 public:
  explicit RunningQortool(std::vector<std::string> args) {
    args.insert(args.begin(), QORTOOL_PATH);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) ADD_FAILURE() << "spawn";
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    m_fds[0] = out[0];
    m_fds[1] = err[0];
  }
  ~RunningQortool() {
    if (m_pid > 0) Finish();
  }

  // Reads until stderr holds `text` or the program's output ends.
  bool WaitForError(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_result.err.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end || !ReadSome(200)) return false;
    }
    return true;
  }
  void Signal(int signal) { kill(m_pid, signal); }
  // Finish, but a program still running after `limit` is killed and counts
  // as hung (exit code -1).
  CommandResult FinishWithin(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && ReadSome(200)) {
    }
    if (m_fds[0] >= 0 || m_fds[1] >= 0) {
      kill(m_pid, SIGKILL);
      Finish();
      m_result.exitCode = -1;
      return m_result;
    }
    return Finish();
  }
  CommandResult Finish() {
    while (ReadSome(-1)) {
    }
    int status = 0;
    if (waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status)) m_result.exitCode = WEXITSTATUS(status);
    m_pid = 0;
    return m_result;
  }

 private:
  // False once both pipes are at their end.
  bool ReadSome(int timeoutMs) {
    pollfd fds[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
    if (m_fds[0] < 0 && m_fds[1] < 0) return false;
    if (poll(fds, 2, timeoutMs) < 0) return false;
    std::string* sinks[2] = {&m_result.out, &m_result.err};
    for (int i = 0; i < 2; ++i) {
      if (m_fds[i] < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(m_fds[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(m_fds[i]);
        m_fds[i] = -1;
      }
    }
    return m_fds[0] >= 0 || m_fds[1] >= 0;
  }

  pid_t m_pid = 0;
  int m_fds[2] = {-1, -1};
  CommandResult m_result;
};

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qortoolXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    m_path = pattern;
  }
  ~Folder() { std::filesystem::remove_all(m_path); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  std::string Path(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 255);  // no FF: blank flash reads FF
  return bytes;
}

inline std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// `bytes` at `address` as S3 records of 32 bytes.
inline std::string SRecords(std::uint32_t address, const Bytes& bytes) {
  return qor::test::SRecordText(address, bytes);
}

inline bool BackInItsApplication(const qor::sim::CRemote& remote) {
  return remote.WaitFor([](const CRemoteState& s) { return s.program == RemoteProgram::kApplication; },
                        30000);
}

// The JSON line with its time taken out (it differs from run to run).
inline std::string WithoutSeconds(const std::string& json) {
  return std::regex_replace(json, std::regex(", \"seconds\": [0-9]+\\.[0-9]{3}\\}"), ", \"seconds\": S}");
}

// A serial remote of type 0: flash from 0xC00000, configuration at 0xF00000;
// its boot loader starts the application soon after the host's last frame.
inline CRemoteProfile SerialProfile() {
  CRemoteProfile profile;
  profile.boot.flashBase = 0xC00000;
  profile.flashSize = 0x400000;
  profile.cfAddress = 0xF00000;
  profile.boot.timeoutMs = 1000;
  return profile;
}

}  // namespace qortool_test
