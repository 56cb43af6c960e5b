// The installer's decisions, played against every kind of system through a
// scripted double: which files, where they are staged, what is registered,
// what is printed and the result.
#include <gtest/gtest.h>

#include <functional>

#include "installer/CUsbInstaller.h"
#include "installer/SystemKind.h"
#include "tests/installer/CScriptedInstallSystem.h"

namespace qor::installer {
namespace {

using test::CScriptedInstallSystem;

// This is one row of the version-to-kind table; a null version models a failed version query.
struct KindCase {
  const char* name;
  std::optional<SystemVersion> version;
  SystemKind kind;
};

TEST(SystemKind, FollowsThePlatformAndVersion) {
  // In these rows, SE appears only for " A ", whose second character is 'A'. The texts "", " ",
  // "A" and "  A" give the first edition, and version 4.20 with " A " is still Unsupported.
  const KindCase cases[] = {
      {"query fails", std::nullopt, SystemKind::Unsupported},
      {"Windows 95", SystemVersion{Platform::Windows9x, 4, 0, " B"}, SystemKind::Windows95},
      {"Windows 98", SystemVersion{Platform::Windows9x, 4, 10, " "}, SystemKind::Windows98},
      {"Windows 98, no service-pack text", SystemVersion{Platform::Windows9x, 4, 10, ""},
       SystemKind::Windows98},
      {"Windows 98, one-character text", SystemVersion{Platform::Windows9x, 4, 10, "A"},
       SystemKind::Windows98},
      {"Windows 98, 'A' not second", SystemVersion{Platform::Windows9x, 4, 10, "  A"}, SystemKind::Windows98},
      {"Windows 98 SE", SystemVersion{Platform::Windows9x, 4, 10, " A "}, SystemKind::Windows98SE},
      {"Windows Me", SystemVersion{Platform::Windows9x, 4, 90, ""}, SystemKind::WindowsMe},
      {"9x of another version", SystemVersion{Platform::Windows9x, 4, 20, " A "}, SystemKind::Unsupported},
      {"9x of another major", SystemVersion{Platform::Windows9x, 5, 0, ""}, SystemKind::Unsupported},
      {"Windows NT 4", SystemVersion{Platform::WindowsNT, 4, 0, "Service Pack 6"}, SystemKind::WindowsNT},
      {"Windows 10", SystemVersion{Platform::WindowsNT, 10, 0, ""}, SystemKind::WindowsNT},
      {"Win32s", SystemVersion{Platform::Win32s, 3, 11, ""}, SystemKind::Unsupported},
      {"Linux", SystemVersion{Platform::Linux, 6, 1, ""}, SystemKind::Linux},
      {"another system", SystemVersion{Platform::Other, 14, 0, ""}, SystemKind::Unsupported},
  };
  for (const KindCase& c : cases) EXPECT_EQ(SystemKindOf(c.version), c.kind) << c.name;
}

const std::string kWrongSystem = "Error: Wrong Operating System\n";
const std::string kSuccess = "Driver Installed successfully.\n";
const std::string kRulesName = kUdevRulesFileName;

// This is one scripted run. arrange edits the double's defaults, then the result, the printed text
// and the exact call log are all compared.
struct OutcomeCase {
  const char* name;
  std::function<void(CScriptedInstallSystem&)> arrange;
  int result;
  std::string text;
  std::vector<std::string> calls;
};

// Each helper changes only what its kind needs; everything else keeps the double's Windows NT
// defaults.
void Windows98SE(CScriptedInstallSystem& s) {
  s.version = SystemVersion{Platform::Windows9x, 4, 10, " A "};
}
void WindowsMe(CScriptedInstallSystem& s) {
  s.version = SystemVersion{Platform::Windows9x, 4, 90, ""};
}
// The current directory has no backslash, so the double's FullPath joins names with '/' rather
// than '\'.
void Linux(CScriptedInstallSystem& s) {
  s.version = SystemVersion{Platform::Linux, 6, 1, ""};
  s.currentDirectory = "/home/user/updater";
}

// The calls of a run that gets as far as registering, for the three staging
// kinds of Windows and for Linux.
std::vector<std::string> Win98SECalls() {
  // Windows 98 SE reads the Win98_ pair but stages it under unprefixed names, so Register receives
  // Corvin2G.inf in the staging directory.
  return {"Version",
          "FullPath Win98_Corvin2G.inf",
          "FullPath Win98_Corvin2G.sys",
          "IsReadableFile C:\\WORK\\Win98_Corvin2G.inf",
          "IsReadableFile C:\\WORK\\Win98_Corvin2G.sys",
          "StagingDirectory setup-source",
          "Copy C:\\WORK\\Win98_Corvin2G.inf -> C:\\WINDOWS\\OPTIONS\\CABS\\Corvin2G.inf",
          "Copy C:\\WORK\\Win98_Corvin2G.sys -> C:\\WINDOWS\\OPTIONS\\CABS\\Corvin2G.sys",
          "Register C:\\WINDOWS\\OPTIONS\\CABS\\Corvin2G.inf"};
}
std::vector<std::string> WinMeCalls() {
  return {"Version",
          "FullPath WinXP_2K_Me_Corvin2G.inf",
          "FullPath WinXP_2K_Me_Corvin2G.sys",
          "IsReadableFile C:\\WORK\\WinXP_2K_Me_Corvin2G.inf",
          "IsReadableFile C:\\WORK\\WinXP_2K_Me_Corvin2G.sys",
          "StagingDirectory setup-source",
          "Copy C:\\WORK\\WinXP_2K_Me_Corvin2G.inf -> C:\\WINDOWS\\OPTIONS\\CABS\\Corvin2G.inf",
          "Copy C:\\WORK\\WinXP_2K_Me_Corvin2G.sys -> C:\\WINDOWS\\OPTIONS\\CABS\\Corvin2G.sys",
          "Register C:\\WINDOWS\\OPTIONS\\CABS\\Corvin2G.inf"};
}
// This is the double's default temporary directory, which already ends in a backslash.
const std::string kTemp = "C:\\DOCUME~1\\user\\LOCALS~1\\Temp\\";
std::vector<std::string> NtCalls() {
  return {"Version",
          "FullPath WinXP_2K_Me_Corvin2G.inf",
          "FullPath WinXP_2K_Me_Corvin2G.sys",
          "IsReadableFile C:\\WORK\\WinXP_2K_Me_Corvin2G.inf",
          "IsReadableFile C:\\WORK\\WinXP_2K_Me_Corvin2G.sys",
          "StagingDirectory temporary",
          "Copy C:\\WORK\\WinXP_2K_Me_Corvin2G.inf -> " + kTemp + "Corvin2G.inf",
          "Copy C:\\WORK\\WinXP_2K_Me_Corvin2G.sys -> " + kTemp + "Corvin2G.sys",
          "Register " + kTemp + "Corvin2G.inf"};
}
// Linux has a single source file, so its log has one FullPath, one IsReadableFile and one Copy,
// six calls in all.
std::vector<std::string> LinuxCalls() {
  return {"Version",
          "FullPath " + kRulesName,
          "IsReadableFile /home/user/updater/" + kRulesName,
          "StagingDirectory udev-rules",
          "Copy /home/user/updater/" + kRulesName + " -> /etc/udev/rules.d/" + kRulesName,
          "Register /etc/udev/rules.d/" + kRulesName};
}
// This gives the log of a run that stops partway. For example, FirstCalls(NtCalls(), 6) ends at
// "StagingDirectory temporary".
std::vector<std::string> FirstCalls(std::vector<std::string> calls, std::size_t count) {
  calls.resize(count);
  return calls;
}

TEST(UsbInstaller, PlaysEveryRowOfTheOutcomeTable) {
  const std::string udevRetry =
      "Run as root: udevadm control --reload-rules && udevadm trigger --subsystem-match=usb "
      "--subsystem-match=hidraw --action=change";
  const OutcomeCase cases[] = {
      // Refused systems: nothing looked at beyond the version.
      {"version query fails", [](auto& s) { s.version = std::nullopt; }, 2, kWrongSystem, {"Version"}},
      {"Windows 95",
       [](auto& s) {
         s.version = SystemVersion{Platform::Windows9x, 4, 0, ""};
       },
       2,
       kWrongSystem,
       {"Version"}},
      {"Windows 98 first edition",
       [](auto& s) {
         // A single space as the text gives the first edition, which is refused, unlike " A ".
         s.version = SystemVersion{Platform::Windows9x, 4, 10, " "};
       },
       2,
       kWrongSystem,
       {"Version"}},
      {"Win32s",
       [](auto& s) {
         s.version = SystemVersion{Platform::Win32s, 3, 11, ""};
       },
       2,
       kWrongSystem,
       {"Version"}},
      {"another system",
       [](auto& s) {
         s.version = SystemVersion{Platform::Other, 14, 0, ""};
       },
       2,
       kWrongSystem,
       {"Version"}},

      // Success on each kind that is served.
      {"Windows 98 SE: Win98 pair into the setup source directory", Windows98SE, 0, kSuccess, Win98SECalls()},
      {"Windows Me: WinXP_2K_Me pair into the setup source directory", WindowsMe, 0, kSuccess, WinMeCalls()},
      {"Windows NT: WinXP_2K_Me pair into the temporary directory, registry not read", [](auto&) {}, 0,
       kSuccess, NtCalls()},
      {"Linux: the rules file into udev's rules directory", Linux, 0, kSuccess, LinuxCalls()},

      // Setup source directory not readable.
      {"Windows 98 SE, registry not readable",
       [](auto& s) {
         Windows98SE(s);
         // Without a setup source directory, the run stops after its sixth call, StagingDirectory,
         // and the 9x kinds report the registry.
         s.setupSourceDirectory.reset();
       },
       2, "Error: Can't access registry.\n", FirstCalls(Win98SECalls(), 6)},
      {"Windows Me, registry value empty",
       [](auto& s) {
         WindowsMe(s);
         // An empty value gets the same text and the same six calls as a missing one.
         s.setupSourceDirectory = "";
       },
       2, "Error: Can't access registry.\n", FirstCalls(WinMeCalls(), 6)},
      {"Windows NT, no temporary directory", [](auto& s) { s.temporaryDirectory.reset(); }, 2, "",
       FirstCalls(NtCalls(), 6)},

      // Full path not obtainable: nothing printed, nothing staged.
      {"Windows NT, no full path of the INF file",
       [](auto& s) { s.noFullPath = {"WinXP_2K_Me_Corvin2G.inf"}; }, 2, "", FirstCalls(NtCalls(), 2)},
      {"Windows NT, no full path of the SYS file",
       [](auto& s) { s.noFullPath = {"WinXP_2K_Me_Corvin2G.sys"}; }, 2, "", FirstCalls(NtCalls(), 3)},
      {"Linux, no full path",
       [](auto& s) {
         // The run stops right after the failing FullPath, which for Linux is the second call.
         Linux(s);
         s.noFullPath = {kRulesName};
       },
       2, "", FirstCalls(LinuxCalls(), 2)},

      // A source file missing: nothing printed, nothing staged (not even the INF file).
      {"Windows NT, INF file missing", [](auto& s) { s.missing = {"WinXP_2K_Me_Corvin2G.inf"}; }, 2, "",
       FirstCalls(NtCalls(), 4)},
      {"Windows 98 SE, SYS file missing",
       [](auto& s) {
         Windows98SE(s);
         // missing matches by suffix, so C:\WORK\Win98_Corvin2G.sys reads as absent and the log
         // ends at its IsReadableFile, the fifth call.
         s.missing = {"Win98_Corvin2G.sys"};
       },
       2, "", FirstCalls(Win98SECalls(), 5)},
      {"Linux, rules file missing",
       [](auto& s) {
         Linux(s);
         s.missing = {kRulesName};
       },
       2, "", FirstCalls(LinuxCalls(), 3)},

      // A copy fails: Windows prints nothing and does not copy the SYS file
      // after a failed INF copy; Linux says where and what to do.
      {"Windows NT, INF copy fails",
       [](auto& s) {
         // copyFailures is keyed by target path, so the key must be spelled exactly as the
         // installer builds it: kTemp followed by the staged name.
         s.copyFailures[kTemp + "Corvin2G.inf"] = {CopyResult::Status::TargetUnwritable, "Access is denied",
                                                   ""};
       },
       2, "", FirstCalls(NtCalls(), 7)},
      {"Windows Me, SYS copy fails",
       [](auto& s) {
         WindowsMe(s);
         // Here the INF copy succeeds and the SYS copy fails, so eight calls are logged and
         // Register is never reached.
         s.copyFailures["C:\\WINDOWS\\OPTIONS\\CABS\\Corvin2G.sys"] = {CopyResult::Status::TargetUnwritable,
                                                                       "Disk full", ""};
       },
       2, "", FirstCalls(WinMeCalls(), 8)},
      {"Linux, rules directory not writable",
       [](auto& s) {
         Linux(s);
         // The printed text is path, reason and the result's advice: "Can't write
         // /etc/udev/rules.d/<name>: Permission denied. Run it as root."
         s.copyFailures["/etc/udev/rules.d/" + kRulesName] = {CopyResult::Status::TargetUnwritable,
                                                              "Permission denied", "Run it as root."};
       },
       2, "Error: Can't write /etc/udev/rules.d/" + kRulesName + ": Permission denied. Run it as root.\n",
       FirstCalls(LinuxCalls(), 5)},
      {"Linux, source vanishes while copied",
       [](auto& s) {
         Linux(s);
         // SourceUnreadable prints nothing even on Linux; only an unwritable target is explained.
         s.copyFailures["/etc/udev/rules.d/" + kRulesName] = {CopyResult::Status::SourceUnreadable,
                                                              "No such file or directory", ""};
       },
       2, "", FirstCalls(LinuxCalls(), 5)},

      // The system refuses to register.
      {"Windows 98 SE, setup API refuses",
       [](auto& s) {
         Windows98SE(s);
         // Register is the last call either way, so a refusal leaves the full success log and only
         // the text and result change.
         s.registerResult.status = RegisterResult::Status::Refused;
       },
       2, "Error: SetupCopyOEMInf Failed.\n", Win98SECalls()},
      {"Windows NT, setup API refuses",
       [](auto& s) { s.registerResult.status = RegisterResult::Status::Refused; }, 2,
       "Error: SetupCopyOEMInf Failed.\n", NtCalls()},
      {"Linux, udev refuses",
       [&](auto& s) {
         Linux(s);
         // The reason is printed as the quoted command, then the detail, then ". " and the advice,
         // as the expected text below spells out.
         s.registerResult = {RegisterResult::Status::Refused, "udevadm control --reload-rules",
                             "failed with exit status 1 (Failed to send reload request: Permission denied)",
                             udevRetry};
       },
       2,
       "Error: Can't register /etc/udev/rules.d/" + kRulesName +
           ": 'udevadm control --reload-rules' failed with exit status 1 (Failed to send reload request: "
           "Permission denied). " +
           udevRetry + "\n",
       LinuxCalls()},
      {"Linux, udevadm missing",
       [&](auto& s) {
         Linux(s);
         // Unavailable is printed in the same form as Refused; only the detail differs.
         s.registerResult = {RegisterResult::Status::Unavailable, "udevadm control --reload-rules",
                             "could not be run (udevadm not found)", udevRetry};
       },
       2,
       "Error: Can't register /etc/udev/rules.d/" + kRulesName +
           ": 'udevadm control --reload-rules' could not be run (udevadm not found). " + udevRetry + "\n",
       LinuxCalls()},
  };
  // Each row gets a fresh double, so no call log or copy count carries over from an earlier row.
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedInstallSystem system;
    c.arrange(system);
    const InstallOutcome outcome = CUsbInstaller(system).Install();
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(system.calls, c.calls);
  }
}

// The staging directory is joined to the staged name with one separator,
// whether the system gives it with a trailing one (the temporary directory)
// or without (the setup source directory, a rules directory from the user).
TEST(UsbInstaller, JoinsTheStagingDirectoryWithOneSeparator) {
  struct JoinCase {
    std::function<void(CScriptedInstallSystem&)> arrange;
    std::string registered;
  };
  const JoinCase cases[] = {
      {[](auto& s) {
         Windows98SE(s);
         // A trailing backslash is kept as it is, with no second one added.
         s.setupSourceDirectory = "D:\\CABS\\";
       },
       "D:\\CABS\\Corvin2G.inf"},
      {[](auto& s) {
         Windows98SE(s);
         // Without a trailing separator, one is added in the directory's own style: a backslash
         // here, a slash for /tmp/rules.
         s.setupSourceDirectory = "D:\\CABS";
       },
       "D:\\CABS\\Corvin2G.inf"},
      {[](auto& s) { s.temporaryDirectory = "C:/TEMP/"; }, "C:/TEMP/Corvin2G.inf"},
      {[](auto& s) {
         Linux(s);
         s.udevRulesDirectory = "/tmp/rules/";
       },
       "/tmp/rules/" + kRulesName},
      {[](auto& s) {
         Linux(s);
         s.udevRulesDirectory = "/tmp/rules";
       },
       "/tmp/rules/" + kRulesName},
  };
  for (const JoinCase& c : cases) {
    CScriptedInstallSystem system;
    c.arrange(system);
    EXPECT_EQ(CUsbInstaller(system).Install().result, kInstalled);
    // Register is the last call of a successful run, so its argument shows the joined staged path.
    EXPECT_EQ(system.calls.back(), "Register " + c.registered);
  }
}

// Nothing is kept between calls: a second call repeats every step, stages
// over the first copies and registers again.
TEST(UsbInstaller, SecondCallStagesAndRegistersAgain) {
  // One Windows kind and Linux cover both staging styles, and the same installer object serves
  // both calls.
  for (auto arrange : {std::function<void(CScriptedInstallSystem&)>(Windows98SE),
                       std::function<void(CScriptedInstallSystem&)>(Linux)}) {
    CScriptedInstallSystem system;
    arrange(system);
    CUsbInstaller installer(system);
    const InstallOutcome first = installer.Install();
    const std::vector<std::string> firstCalls = system.calls;
    // Clearing the log lets the second run's calls be compared one for one with the first run's.
    system.calls.clear();
    const InstallOutcome second = installer.Install();
    EXPECT_EQ(first.result, kInstalled);
    EXPECT_EQ(second.result, kInstalled);
    EXPECT_EQ(second.text, kSuccess);
    EXPECT_EQ(system.calls, firstCalls);
    // timesCopied counts only successful copies, so 2 means each staged file was written on both
    // calls.
    for (const auto& [target, times] : system.timesCopied) EXPECT_EQ(times, 2) << target;
    // This guards the loop above, which would pass with nothing checked if no copy had been
    // counted.
    EXPECT_FALSE(system.timesCopied.empty());
  }
}

}  // namespace
}  // namespace qor::installer
