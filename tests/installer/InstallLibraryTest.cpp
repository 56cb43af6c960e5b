// libqorusbinstall.so on this machine, loaded and called as the updater does:
// the rules file staged from the current directory into the directory of
// QORUSBINSTALL_RULES_DIR, udevadm asked to reload (a stand-in on PATH that
// notes its arguments), the texts printed and the results returned. Runs that
// need a normal user drop root through setpriv when the suite runs as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "RunCommand.h"

namespace {

namespace fs = std::filesystem;
using qor::test::CommandResult;
using qor::test::RunCommand;

const std::string kRulesName = QOR_UDEV_RULES_FILE_NAME;
// This is the retry advice expected after a failed write of the rules file; the tests compare it
// word for word.
const std::string kCopyRetry =
    "Run the installer as root, or set QORUSBINSTALL_RULES_DIR to a directory you can write.";
// This is the retry advice expected after a failed registration; it names both udevadm commands in
// the order kRegistration logs them.
const std::string kUdevRetry =
    "Run as root: udevadm control --reload-rules && udevadm trigger --subsystem-match=usb "
    "--subsystem-match=hidraw --action=change";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Permissions are set after writing, so the mode does not depend on the umask; the udevadm script
// is given 0755 so it can run.
void WriteFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// These are the settings of one run; tests use designated initializers to set only the fields that
// differ from these defaults.
struct Call {
  std::string rulesDir = {};  // QORUSBINSTALL_RULES_DIR; unset when empty
  bool withUdevadm = true;    // the stand-in on PATH, or no udevadm at all
  std::string failing = {};   // udevadm verb that fails: control or trigger
  std::string says = {};      // what the failing udevadm prints
  bool asNormalUser = false;
};

class InstallLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/qorusbinstall-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    // A normal user must reach everything but the rules directory's contents.
    fs::permissions(m_root, fs::perms(0755));
    for (const char* dir : {"work", "rules", "bin", "nobin", "lib"}) fs::create_directories(m_root / dir);
    // The log directory is world-writable so the udevadm script can still append to its log after
    // the run has dropped root.
    fs::create_directories(m_root / "log");
    fs::permissions(m_root / "log", fs::perms(0777));
    fs::copy_file(QOR_INSTALLER_LIBRARY, m_root / "lib/libqorusbinstall.so");
    fs::copy_file(QOR_LOAD_INSTALLER, m_root / "lib/load-installer");
    // The script appends its arguments as one line per call, and exits 1 with FAKE_UDEVADM_SAYS on
    // stderr when its first argument equals FAKE_UDEVADM_FAILS.
    WriteFile(m_root / "bin/udevadm",
              "#!/bin/sh\n"
              "echo \"$*\" >> \"$FAKE_UDEVADM_LOG\"\n"
              "if [ \"$1\" = \"$FAKE_UDEVADM_FAILS\" ]; then echo \"$FAKE_UDEVADM_SAYS\" >&2; exit 1; fi\n",
              fs::perms(0755));
    // Each test starts with a fresh rules file in work, the directory load-installer enters before
    // it calls install.
    WriteFile(m_root / "work" / kRulesName, ReadFile(QOR_RULES_FILE));
  }
  void TearDown() override { fs::remove_all(m_root); }

  CommandResult Install(const Call& call) {
    std::vector<std::string> args;
    // setpriv is added only when the suite runs as root; otherwise the run already has a non-root
    // effective user.
    if (call.asNormalUser && geteuid() == 0) {
      args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const fs::path bin = m_root / (call.withUdevadm ? "bin" : "nobin");
    // env -i clears the environment, so the library sees only these variables and PATH holds a
    // single directory; with nobin on PATH, no udevadm can be found.
    args.insert(args.end(), {"env", "-i", "PATH=" + bin.string(), "FAKE_UDEVADM_LOG=" + Log().string(),
                             "FAKE_UDEVADM_FAILS=" + call.failing, "FAKE_UDEVADM_SAYS=" + call.says});
    // With the variable unset, the library uses its default rules directory, as
    // StagesInTheSystemRulesDirectoryWhenNoOtherIsNamed expects.
    if (!call.rulesDir.empty()) args.push_back("QORUSBINSTALL_RULES_DIR=" + call.rulesDir);
    args.insert(args.end(), {(m_root / "lib/load-installer").string(),
                             (m_root / "lib/libqorusbinstall.so").string(), (m_root / "work").string()});
    return RunCommand(args);
  }

  fs::path Rules() const { return m_root / "rules"; }
  fs::path Staged() const { return Rules() / kRulesName; }
  fs::path Log() const { return m_root / "log/udevadm.log"; }
  // A missing log means udevadm never ran, and that reads as an empty string.
  std::string UdevadmCalls() const { return fs::exists(Log()) ? ReadFile(Log()) : ""; }
  std::set<std::string> FilesIn(const fs::path& dir) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }
  fs::path m_root;
};

// These are the two argument lines one successful registration writes to the log, control before
// trigger.
const std::string kRegistration =
    "control --reload-rules\n"
    "trigger --subsystem-match=usb --subsystem-match=hidraw --action=change\n";

TEST_F(InstallLibrary, StagesTheRulesFileAndRegistersIt_AgainOnASecondCall) {
  const CommandResult first = Install({.rulesDir = Rules().string()});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "Driver Installed successfully.\n");
  EXPECT_EQ(ReadFile(Staged()), ReadFile(QOR_RULES_FILE));
  EXPECT_EQ(fs::status(Staged()).permissions(), fs::perms(0644));
  EXPECT_EQ(UdevadmCalls(), kRegistration);

  // A second call replaces the staged copy with the current file and asks
  // udev again; no temporary file is left beside it.
  WriteFile(m_root / "work" / kRulesName, "# changed\n" + ReadFile(QOR_RULES_FILE));
  const CommandResult second = Install({.rulesDir = Rules().string()});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "Driver Installed successfully.\n");
  EXPECT_EQ(ReadFile(Staged()), ReadFile(m_root / "work" / kRulesName));
  EXPECT_EQ(UdevadmCalls(), kRegistration + kRegistration);
  // Only the rules file may remain, so any file used while replacing the staged copy must be gone
  // after the call.
  EXPECT_EQ(FilesIn(Rules()), std::set<std::string>{kRulesName});
}

TEST_F(InstallLibrary, WithoutTheRulesFileStagesNothingAndSaysNothing) {
  fs::remove(m_root / "work" / kRulesName);
  const CommandResult result = Install({.rulesDir = Rules().string()});
  // Status 2 comes from install() itself; load-installer keeps 125 to 127 for its own failures to
  // enter, load or find the export.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(FilesIn(Rules()).empty());
  EXPECT_EQ(UdevadmCalls(), "");
}

TEST_F(InstallLibrary, NamesTheDirectoryItCannotWrite) {
  // A directory that does not exist.
  const fs::path missing = m_root / "no-such-dir";
  CommandResult result = Install({.rulesDir = missing.string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "Error: Can't write " + (missing / kRulesName).string() +
                            ": No such file or directory. " + kCopyRetry + "\n");
  EXPECT_EQ(UdevadmCalls(), "");

  // A directory a normal user may not write.
  fs::permissions(Rules(), fs::perms(0555));
  result = Install({.rulesDir = Rules().string(), .asNormalUser = true});
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_EQ(result.out,
            "Error: Can't write " + Staged().string() + ": Permission denied. " + kCopyRetry + "\n");
  EXPECT_TRUE(FilesIn(Rules()).empty());
  EXPECT_EQ(UdevadmCalls(), "");
}

TEST_F(InstallLibrary, StagesInTheSystemRulesDirectoryWhenNoOtherIsNamed) {
  // If a non-root user can write the system directory, a run would really stage there, so the test
  // is skipped. As root, the run still drops privileges through setpriv.
  if (geteuid() != 0 && access("/etc/udev/rules.d", W_OK) == 0) {
    GTEST_SKIP() << "this user may write /etc/udev/rules.d; the run would change the system";
  }
  const CommandResult result = Install({.asNormalUser = true});
  EXPECT_EQ(result.exitCode, 2) << result.err;
  const std::string expected = "Error: Can't write /etc/udev/rules.d/" + kRulesName + ": ";
  // Only the prefix is compared, because the reason after it depends on the machine's
  // /etc/udev/rules.d.
  EXPECT_EQ(result.out.substr(0, expected.size()), expected) << result.out;
  EXPECT_EQ(UdevadmCalls(), "");
}

TEST_F(InstallLibrary, ReportsUdevThatRefusesOrIsMissing) {
  struct Case {
    Call call;
    std::string reason;
    std::string calls;
  };
  // The first case fails control, so trigger never runs and one line is logged. The second fails
  // trigger after control worked, so both lines are logged. The third finds no udevadm, so nothing
  // is logged.
  const Case cases[] = {
      {{.rulesDir = Rules().string(),
        .failing = "control",
        .says = "Failed to send reload request: Permission denied"},
       "'udevadm control --reload-rules' failed with exit status 1 (Failed to send reload request: "
       "Permission denied)",
       "control --reload-rules\n"},
      {{.rulesDir = Rules().string(), .failing = "trigger"},
       "'udevadm trigger --subsystem-match=usb --subsystem-match=hidraw --action=change' failed with exit "
       "status 1",
       kRegistration},
      {{.rulesDir = Rules().string(), .withUdevadm = false},
       "'udevadm control --reload-rules' could not be run (udevadm not found)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // The log is cleared for each case, but the staged file is not; each run stages it again over
    // the last copy.
    fs::remove(Log());
    const CommandResult result = Install(c.call);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out,
              "Error: Can't register " + Staged().string() + ": " + c.reason + ". " + kUdevRetry + "\n");
    EXPECT_EQ(UdevadmCalls(), c.calls);
    // The rules stay staged for whoever runs the commands by hand.
    EXPECT_EQ(ReadFile(Staged()), ReadFile(QOR_RULES_FILE));
  }
}

TEST(InstallLibrarySymbols, ExportsOnlyInstall) {
  // --defined-only leaves out imported symbols, and every remaining line has an address, a type
  // and a name, which is what the three-field read below depends on.
  const CommandResult nm = RunCommand({"nm", "-D", "--defined-only", QOR_INSTALLER_LIBRARY});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string address, type, name; lines >> address >> type >> name;) names.insert(name);
  EXPECT_EQ(names, std::set<std::string>{"install"});
}

}  // namespace
