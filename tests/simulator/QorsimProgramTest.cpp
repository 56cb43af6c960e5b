// The qorsim program as a user or a script runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "BootHost.h"
#include "PtyHost.h"

namespace qor::sim::test {
namespace {

namespace fs = std::filesystem;

// Builds the path from QOR_TEST_BINARY_DIR, so the test must run with that variable set to the
// build tree.
std::string QorsimPath() {
  return std::string(std::getenv("QOR_TEST_BINARY_DIR")) + "/simulator/qorsim";
}

// qorsim running in the background, its stdout and stderr on pipes.
class Qorsim {
 public:
  // Starts qorsim with `args` after the program path, with stdout and stderr each sent to a pipe.
  // If a pipe cannot be made, no child is started, m_pid stays -1 and the destructor has nothing
  // to kill.
  explicit Qorsim(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    // In the child, the write ends are copied onto fds 1 and 2. Those copies do not keep
    // O_CLOEXEC, so they survive execv. The original pipe fds close at exec.
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // The argv is built only in the child. `path` and `args` stay alive until execv replaces the
      // process, so the c_str pointers are valid when they are used.
      std::vector<char*> argv;
      const std::string path = QorsimPath();
      argv.push_back(const_cast<char*>(path.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv needs a null pointer to end the list. argv[0] is the program path, and the caller's
      // arguments follow it in order.
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps only the read ends. Because its own copies of the write ends are closed
    // just above, a read returns 0 once qorsim closes its side, and that end of file is what lets
    // Drain stop.
    m_out = out[0];
    m_err = err[0];
  }
  // A child that Wait has not reaped is killed and waited for here, so no test leaves a running
  // qorsim or a zombie behind. A reaped pid is never signalled again.
  ~Qorsim() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
  }

  // The first line on stdout, waiting at most `ms` real milliseconds.
  std::string FirstLine(int ms = 10000) {
    // Reads one byte at a time, so anything after the newline stays in the pipe for Out(). For
    // example, "/dev/pts/3\nlog" returns "/dev/pts/3" and leaves "log" unread.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{m_out, POLLIN, 0};
      // Polls in 50 ms slices so the deadline is checked even when nothing arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(m_out, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    // Reached on time-out or end of file. It returns whatever partial line was read, without a
    // newline, and possibly "".
    return line;
  }

  // Waits for the end; returns the exit status, or -1 after `ms` real milliseconds.
  int Wait(int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      // WNOHANG keeps this a poll every 10 ms instead of a blocking wait, so a hung qorsim costs
      // at most `ms`.
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        // A normal exit gives its status, for example 2. Death by a signal gives 128 plus the
        // signal number, so SIGKILL's 9 becomes 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Blocks until end of file, so call it only after Wait has seen the child exit. Otherwise it
  // waits as long as qorsim runs. A second call on the same fd returns "".
  static std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  std::string Out() { return Drain(m_out); }
  std::string Err() { return Drain(m_err); }
  void Signal(int signal) { ::kill(m_pid, signal); }

 private:
  // -1 means no child was started.
  pid_t m_pid = -1;
  // Set by Wait so the destructor does not kill or wait for a pid that has already been reaped.
  bool m_reaped = false;
  // -1 until the constructor has both pipes.
  int m_out = -1;
  int m_err = -1;
};

// The --help text must match the usage block in simulator/README.md byte for byte, so changing
// either one without the other fails this test.
TEST(QorsimProgram, HelpIsTheReadmesUsage) {
  Qorsim q({"--help"});
  ASSERT_EQ(q.Wait(), 0);
  const std::string help = q.Out();
  std::ifstream in(std::string(std::getenv("QOR_TEST_SOURCE_DIR")) + "/simulator/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string text = readme.str();
  // The block is found by its opening fence followed by "Usage: qorsim". Adding 4 skips the three
  // backticks and the newline.
  const std::size_t start = text.find("```\nUsage: qorsim");
  ASSERT_NE(start, std::string::npos);
  // The text runs up to the closing fence, so it includes the block's final newline, which the
  // help output must also end with.
  const std::size_t end = text.find("```", start + 4);
  EXPECT_EQ(text.substr(start + 4, end - start - 4), help);
}

TEST(QorsimProgram, VersionAndUsageErrors) {
  {
    Qorsim q({"--version"});
    EXPECT_EQ(q.Wait(), 0);
    // rfind with position 0 works as a starts-with check.
    EXPECT_EQ(q.Out().rfind("qorsim ", 0), 0u);
  }
  {
    Qorsim q({"--battery", "300"});
    // An out-of-range option ends with status 2 and prints nothing on stdout. Only the first line
    // of stderr is compared, so anything printed after it is free.
    EXPECT_EQ(q.Wait(), 2);
    EXPECT_EQ(q.Out(), "");
    const std::string err = q.Err();
    EXPECT_EQ(err.substr(0, err.find('\n')), "qorsim: --battery: expected a number from 0 to 100, got 300");
  }
}

TEST(QorsimProgram, PrintsThePathServesTheProfileAndCleansUpOnSignal) {
  // The pid in the names keeps parallel test runs from sharing the link or the profile.
  const fs::path link = fs::temp_directory_path() / ("qorcom-com1-" + std::to_string(::getpid()));
  const fs::path profile = fs::temp_directory_path() / ("qorsim-" + std::to_string(::getpid()) + ".profile");
  std::ofstream(profile) << "product = Salmo\nbattery = 40\n";
  // Both signals must give the same clean exit, status 0 with the link removed, so the run is
  // repeated once for each.
  for (int signal : {SIGTERM, SIGINT}) {
    Qorsim q({"--profile", profile.string(), "--battery", "41", "--link", link.string(), "--verbose"});
    const std::string path = q.FirstLine();
    // The first stdout line is the pty slave's path, and the --link symlink points at it.
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(fs::read_symlink(link), path);
    {
      PtyHost host(link.string());
      ASSERT_TRUE(host.IsOpen());
      EXPECT_EQ(host.Ask("GPID"), "PID: Salmo\n\r");
      // The profile says battery 40 while --battery says 41. Reading 41 shows that the
      // command-line option is applied after the profile.
      EXPECT_EQ(host.Ask("GBLV"), "ACK 41\n\r");
    }
    // The host's scope has already ended, so the pty is closed before the signal arrives.
    q.Signal(signal);
    EXPECT_EQ(q.Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    // With --verbose the traffic goes to stderr with line ends written as the escapes \r\n, so the
    // search uses literal backslashes.
    EXPECT_NE(q.Err().find("host> GPID\\r\\n"), std::string::npos);  // the traffic log
  }
  fs::remove(profile);
}

// A profile must describe a flash the remote can work with: one that exists,
// fits the 32-bit address space, is made of whole sectors, and holds every
// range the remote reports or keeps. Anything else ends qorsim with status 2
// and the reason in one line, naming where the value at fault came from.
TEST(QorsimProgram, RefusesAProfileThatDescribesNoUsableFlash) {
  const fs::path file =
      fs::temp_directory_path() / ("qorsim-flash-" + std::to_string(::getpid()) + ".profile");
  const fs::path folder = fs::temp_directory_path() / ("qorsim-folder-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The range is the flash of the default profile. Each row that fails a range check ends its
  // reason with this text.
  const std::string inside = "; expected a range inside the flash [0x200000, 0x600000)";
  struct Row {
    const char* profile;  // written to `file`, given as --profile first
    std::vector<std::string> options;
    std::string reason;  // "" when the profile is good; {file} and {folder} stand for the paths
  };
  // Each row is run as a separate qorsim. A non-empty `reason` is the first stderr line expected
  // after "qorsim: ".
  const Row rows[] = {
      {"flash_size = 0", {}, "{file}: flash_size is 0; expected 1 to 4292870144 bytes"},
      {"flash_base = 0xFFFFFFFF",
       {},
       "{file}: the flash from flash_base 0xFFFFFFFF, 0x400000 bytes long, ends at 0x1003FFFFF; expected it "
       "to end by 0x100000000, the top of the 32-bit address space"},
      {"flash_base = 0xFFC00001\ncf_address = 0xFFF00000",
       {},
       "{file}: the flash from flash_base 0xFFC00001, 0x400000 bytes long, ends at 0x100000001; expected it "
       "to end by 0x100000000, the top of the 32-bit address space"},
      {"flash_size = 0x408000",
       {},
       "{file}: flash_sector_size is 0x10000; expected a size that divides flash_size 0x408000 (whole "
       "sectors)"},
      {"flash_sector_size = 0x30000",
       {},
       "{file}: flash_sector_size is 0x30000; expected a size that divides flash_size 0x400000 (whole "
       "sectors)"},
      {"flash_size = 0x1000",
       {},
       "{file}: flash_sector_size is 0x10000; expected a size that divides flash_size 0x1000 (whole "
       "sectors)"},
      {"program_start = 0x100000",
       {},
       "{file}: the program area, region 0 (program_start, program_length) is empty at 0x100000" + inside},
      {"program_length = 0",
       {},
       "{file}: the program area, region 0 (program_start, program_length) is empty at 0x200000" + inside},
      {"program_start = 0x300000\nprogram_length = 0x300001",
       {},
       "{file}: the program area, region 0 (program_start, program_length) is [0x300000, 0x600001)" + inside},
      {"region1_start = 0x5FF000\nregion1_length = 0x2000",
       {},
       "{file}: region 1 (region1_start, region1_length) is [0x5FF000, 0x601000)" + inside},
      {"region1_start = 0xFFFFF000\nregion1_length = 0x2000",
       {},
       "{file}: region 1 (region1_start, region1_length) is [0xFFFFF000, 0x100001000)" + inside},
      {"cf_address = 0x5F8000",
       {},
       "{file}: the configuration area (cf_address, cf_capacity) is [0x5F8000, 0x608000)" + inside},
      {"cf_address = 0x100000",
       {},
       "{file}: the configuration area (cf_address, cf_capacity) is [0x100000, 0x110000)" + inside},
      {"cf_capacity = 0",
       {},
       "{file}: the configuration area (cf_address, cf_capacity) is empty at 0x200000" + inside},
      {"cf_address = 0x210000\ncf_space_start = 0x1F0000",
       {},
       "{file}: the configuration space (from cf_space_start to the area's end) is [0x1F0000, 0x220000)" +
           inside},
      // A flash moved away from the configuration area's default place.
      {"flash_base = 0xC00000",
       {},
       "{file}: the configuration area (cf_address, cf_capacity) is [0x200000, 0x210000); expected a range "
       "inside the flash [0xC00000, 0x1000000)"},
      // The option that set the value is named.
      {"", {"--flash-size", "0"}, "--flash-size: flash_size is 0; expected 1 to 4292870144 bytes"},
      {"flash_base = 0xC00000\nflash_size = 0x400000\ncf_address = 0xF00000",
       {"--set", "cf_address=0x100000"},
       "--set: the configuration area (cf_address, cf_capacity) is [0x100000, 0x110000); expected a range "
       "inside the flash [0xC00000, 0x1000000)"},
      {"", {"--profile", "{folder}"}, "{folder}: expected a profile file, got a folder"},
      // Good ones: the layouts of other models, a flash up to the top of the
      // address space, a bad value that a later option puts right.
      {"flash_base = 0xC00000\nflash_size = 0x400000\ncf_address = 0xF00000", {}, ""},
      {"device_type = 7\nflash_base = 0x1F0000\nflash_size = 0x410000\ncf_space_start = 0x1F0000", {}, ""},
      {"flash_base = 0xFFC00000\ncf_address = 0xFFF00000\nregion1_start = 0xFFFFF000\nregion1_length = "
       "0x1000",
       {},
       ""},
      {"flash_size = 0x10000\nflash_sector_size = 0x1000\ncf_capacity = 0x1000\nprogram_start = 0x201000",
       {},
       ""},
      {"flash_size = 0", {"--flash-size", "0x400000"}, ""},
  };
  // Replaces every {file} and {folder} in a reason or option with the real path, so the expected
  // messages name the same paths qorsim was given.
  const auto paths = [&](std::string text) {
    for (const auto& [name, path] : {std::pair{"{file}", file.string()}, {"{folder}", folder.string()}}) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, std::strlen(name), path);
    }
    return text;
  };
  for (const Row& row : rows) {
    // The file is rewritten for each row. It is left unused when the row's profile is empty.
    std::ofstream(file) << row.profile << "\n";
    std::vector<std::string> args;
    // A row with an empty profile gets no --profile from here, so only its options are passed. The
    // {folder} row relies on this to give a folder as the profile.
    if (*row.profile != '\0') args = {"--profile", file.string()};
    for (const std::string& option : row.options) args.push_back(paths(option));
    // Labels failures with the profile text and the row's first option.
    const std::string what = std::string(row.profile) + " " + (row.options.empty() ? "" : row.options[0]);
    Qorsim q(args);
    // A good profile must get far enough to print a pty path and then stop with 0 on SIGTERM.
    if (row.reason.empty()) {
      EXPECT_EQ(q.FirstLine().rfind("/dev/pts/", 0), 0u) << what;
      q.Signal(SIGTERM);
      EXPECT_EQ(q.Wait(), 0) << what;
      continue;
    }
    EXPECT_EQ(q.Wait(), 2) << what;
    EXPECT_EQ(q.Out(), "") << what;
    const std::string err = q.Err();
    EXPECT_EQ(err.substr(0, err.find('\n')), "qorsim: " + paths(row.reason)) << what;
  }
  fs::remove(file);
  fs::remove(folder);
}

TEST(QorsimProgram, StartupReportGoesToTheFirstHostThatOpens) {
  // The report is held until a host opens the slave. ReadReply then sees it, with the "\n\r" the
  // remote puts at the end.
  Qorsim q({"--startup-report", "Device Started - OK"});
  const std::string path = q.FirstLine();
  PtyHost host(path);
  EXPECT_EQ(host.ReadReply(), "Device Started - OK\n\r");
  q.Signal(SIGTERM);
  EXPECT_EQ(q.Wait(), 0);
}

TEST(QorsimProgram, AsUsbDevices) {
  const fs::path dir = fs::temp_directory_path() / ("qorsim-usb-" + std::to_string(::getpid()));
  {
    // In pipe mode the first line is a folder under the usb dir. It holds sockets named 0 and 1,
    // and it is removed when qorsim exits.
    Qorsim q({"--pipe", "--usb-dir", dir.string(), "--pipe-class", "second", "--pipe-name", "dev7"});
    const std::string folder = q.FirstLine();
    EXPECT_EQ(folder, (dir / "6e1a2c40-7d31-4f52-9b8a-2c0f5d3e7a12" / "dev7").string());
    EXPECT_TRUE(fs::is_socket(folder + "/0") && fs::is_socket(folder + "/1"));
    q.Signal(SIGTERM);
    EXPECT_EQ(q.Wait(), 0);
    EXPECT_FALSE(fs::exists(folder)) << "unplugged on exit";
  }
  {
    // In HID mode the first line is one socket under "hid", named from the vendor id, the
    // --hid-pid value and --hid-index.
    Qorsim q({"--hid", "--usb-dir", dir.string(), "--hid-pid", "0x1234", "--hid-index", "3"});
    const std::string socket = q.FirstLine();
    EXPECT_EQ(socket, (dir / "hid" / "1209-1234-3").string());
    EXPECT_TRUE(fs::is_socket(socket));
    q.Signal(SIGINT);
    EXPECT_EQ(q.Wait(), 0);
    EXPECT_FALSE(fs::exists(socket));
  }
  {
    ::unsetenv("QORCOM_SIM_DIR");
    // QORCOM_SIM_DIR was unset just before, and there is no --usb-dir, so qorsim has nowhere to
    // put the device and must stop with 2.
    Qorsim q({"--hid"});
    EXPECT_EQ(q.Wait(), 2);
    EXPECT_NE(q.Err().find("set QORCOM_SIM_DIR or give --usb-dir"), std::string::npos);
  }
  // Each set of bad options must end with status 2. bad[0] names the case in failures.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--pipe-class", "third"},
                                              {"--hid-vid", "0x10000"},
                                              {"--pipe-name", "a/b"},
                                              {"--hid", "--link", "/tmp/x"}}) {
    Qorsim q(bad);
    EXPECT_EQ(q.Wait(), 2) << bad[0];
  }
  fs::remove_all(dir);
}

// Bytes `offset`.. of a file, or fewer when it is shorter.
std::string FileBytes(const fs::path& path, std::size_t offset, std::size_t count) {
  // Asks for `count` bytes but keeps only as many as were read, by resizing to gcount. A short
  // file gives fewer bytes, and nothing readable gives "".
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(QorsimProgram, FlashComesFromItsFileAndGoesBackOnRequestAndOnExit) {
  const fs::path file = fs::temp_directory_path() / ("qorsim-flash-" + std::to_string(::getpid()) + ".bin");
  // A raw image of the flash from its base 0x200000: a configuration of 100 bytes.
  std::ofstream(file, std::ios::binary) << std::string(100, '\x11');
  {
    // A clear time of 0 avoids waiting on simulated erases.
    Qorsim q({"--flash-file", file.string(), "--clear-time", "0"});
    const std::string path = q.FirstLine();
    PtyHost host(path);
    ASSERT_TRUE(host.IsOpen());
    // The file's 100 configuration bytes give a LastUsed of 99, the offset of the last byte.
    EXPECT_NE(host.Ask("GCFI").find("LastUsed: 99\n\r"), std::string::npos);
    // Through the boot loader: 4 bytes at 0x200200.
    host.Send("BOOT");
    // The three bytes ACK come at the application's line settings, before the switch to the boot
    // loader's 115200 with odd parity.
    EXPECT_EQ(host.ReadCount(3), "ACK");
    host.SetLine(115200, 'O');
    // The frame data is the 32-bit address 0x200200 followed by the four bytes to program there.
    Bytes program = Args32({0x200200});
    for (std::uint8_t b : {0xDE, 0xAD, 0xBE, 0xEF}) program.push_back(b);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each try waits 500 ms for an answer, for up to 20 seconds in all.
    while (answer.empty() && std::chrono::steady_clock::now() < deadline) {
      // The frame may meet the remote still at the application's format; the host sends again.
      host.Write(HostFrame(0, 2, program));
      answer = host.ReadReply(500);
    }
    // A single byte answers the programming frame.
    EXPECT_EQ(answer, "\x90");
    // SIGUSR1 makes qorsim write the flash back to the file while it keeps running. The loop polls
    // until the new bytes appear at file offset 0x200, which is 0x200200 minus the base 0x200000.
    q.Signal(SIGUSR1);
    const auto saved = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileBytes(file, 0x200, 4) != "\xDE\xAD\xBE\xEF" && std::chrono::steady_clock::now() < saved) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(FileBytes(file, 0x200, 4), "\xDE\xAD\xBE\xEF");
    // The file written back covers the whole flash, 0x400000 bytes, although it started as 100
    // bytes.
    EXPECT_EQ(fs::file_size(file), 0x400000u) << "the whole flash";
    q.Signal(SIGTERM);
    EXPECT_EQ(q.Wait(), 0);
  }
  // Checked after exit: the configuration bytes are still those loaded from the file.
  EXPECT_EQ(FileBytes(file, 0, 100), std::string(100, '\x11'));
  {
    // An image larger than the flash is refused.
    Qorsim q({"--flash-file", file.string(), "--flash-size", "0x10000"});
    // An oversized image exits with 1, while the usage and profile errors above exit with 2. The
    // 65536 in the message is the --flash-size value 0x10000.
    EXPECT_EQ(q.Wait(), 1);
    EXPECT_NE(q.Err().find("more than the flash's 65536"), std::string::npos);
  }
  fs::remove(file);
}

}  // namespace
}  // namespace qor::sim::test
