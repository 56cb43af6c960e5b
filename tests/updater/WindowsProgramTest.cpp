// The updater program as a whole, with the scripted library in place of
// libqorcom.so (flashkeel-windows-scripted): the windows when a display can
// show them (offscreen here), answered by a driver inside the program; the
// terminal when no display is named, with --cli, and when the display can't
// be opened; and the program's end after an aborted download.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PackageBuilder.h"
#include "ProgramRun.h"
#include "ScratchDir.h"

namespace {

// Every test starts this one built binary, whose path the build supplies as a macro.
const std::string kProgram = FLASHKEEL_WINDOWS_SCRIPTED_BIN;

// Each test gets its own scratch folder holding the package, the script, the driver's steps, the
// log and the program's temporary and runtime folders.
class WindowsProgramTest : public ::testing::Test {
 protected:
  WindowsProgramTest() {
    // Two entries for the same model, kinds 0 and 1, so the update passes through both version
    // checks and the configuration question.
    WriteWholeFile(m_package,
                   BuildPackage("program image",
                                {RawEntry("Pellam Pellor", 0, "App. 2.6.0.0", "NO LIMIT", "S9030000FC\r\n"),
                                 RawEntry("Pellam Pellor", 1, "3.0", "", "configuration")}));
    std::filesystem::create_directory(m_temp);
    std::filesystem::create_directory(m_runtime);
    // Owner-only access (0700) is what Qt requires of a runtime folder before it uses it.
    std::filesystem::permissions(m_runtime, std::filesystem::perms::owner_all);
  }

  // The environment: the library's script (the lines given, the installer
  // stand-in and the log), the driver's steps, a display and the platform.
  std::vector<std::string> Env(const std::vector<std::string>& script, const std::vector<std::string>& steps,
                               const std::string& display, const std::string& platform) {
    std::ofstream scriptFile(m_dir / "script");
    for (const std::string& line : script) scriptFile << line << "\n";
    // The installer and log lines are appended after the given lines, so every run has both
    // however the script begins.
    scriptFile << "installer " << TEST_INSTALLER_LIB << "\nlog " << m_log << "\n";
    std::ofstream stepsFile(m_dir / "steps");
    for (const std::string& line : steps) stepsFile << line << "\n";
    // Both streams close when Env returns, so the files are complete before ProgramRun starts the
    // program. WAYLAND_DISPLAY is emptied so only DISPLAY and QT_QPA_PLATFORM decide whether a
    // window opens.
    return {"FLASHKEEL_SCRIPT=" + (m_dir / "script"),
            "FLASHKEEL_DRIVE=" + (m_dir / "steps"),
            "DISPLAY=" + display,
            "WAYLAND_DISPLAY=",
            "QT_QPA_PLATFORM=" + platform,
            "TMPDIR=" + m_temp,
            "XDG_RUNTIME_DIR=" + m_runtime};
  }

  // Args({"--cli"}) gives {kProgram, "--cli", "--package", m_package}.
  std::vector<std::string> Args(std::vector<std::string> options = {}) {
    options.insert(options.begin(), kProgram);
    options.push_back("--package");
    options.push_back(m_package);
    return options;
  }

  // A log that was never created reads as "", which is how "no call" is checked.
  std::string Log() const {
    std::ifstream in(m_log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // What is left in the program's temporary folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    // The order of directory_iterator is unspecified; the tests only compare the result with an
    // empty list.
    for (const auto& entry : std::filesystem::directory_iterator(m_temp))
      names.push_back(entry.path().filename());
    return names;
  }

  // m_dir is declared first because members are initialized in declaration order, and the paths
  // below are built from it.
  ScratchDir m_dir;
  std::string m_package = m_dir / "package";
  std::string m_log = m_dir / "log";
  std::string m_temp = m_dir / "tmp";
  std::string m_runtime = m_dir / "runtime";
};

// The driver's answers up to the download: start, proceed past the versions dialog, keep the
// configuration.
const std::vector<std::string> kUpdateSteps = {"CUpdaterDlg Start", "CVersionsDlg Proceed",
                                               "CKeepConfigDlg Yes"};

TEST_F(WindowsProgramTest, WindowsRunAnUpdateAndTheProgramEndsWithTheWindow) {
  std::vector<std::string> steps = kUpdateSteps;
  // The message after the update is confirmed, then the main window is closed, which is to end the
  // program with status 0.
  steps.insert(steps.end(), {"MessageBox OK", "CUpdaterDlg Exit"});
  // Standard input is /dev/null, so no answer can come from a terminal.
  ProgramRun run(Args(), Env({}, steps, ":97", "offscreen"), StdinMode::DevNull);
  EXPECT_EQ(run.Finish(std::chrono::seconds(60)), 0) << run.Err();
  EXPECT_NE(run.Out().find("test installer: install called"), std::string::npos) << "the program start ran";
  const std::string log = Log();
  EXPECT_NE(log.find("call DownloadMOT"), std::string::npos) << log;
  EXPECT_NE(log.find("call WaitForMessage 1 6 25000"), std::string::npos) << log;
  // The terminal's heading must not appear, which shows the windows path ran.
  EXPECT_EQ(run.Out().find("CorvinMax NG Firmware Updater"), std::string::npos) << "nothing in the terminal";
  EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << "the temporary files went with the program";
}

TEST_F(WindowsProgramTest, AbortDownloadEndsTheProgramWhileTheWorkerIsInItsCall) {
  std::vector<std::string> steps = kUpdateSteps;
  // Escape on the main window, then Abort Download in the abort dialog, while DownloadMOT is still
  // blocked.
  steps.insert(steps.end(), {"CUpdaterDlg !escape", "CAbortDlg Abort Download"});
  // DownloadMOT never returns: its gate is never opened.
  ProgramRun run(Args(), Env({"gate DownloadMOT " + (m_dir / "never")}, steps, ":97", "offscreen"),
                 StdinMode::DevNull);
  // Status 3 while the worker never leaves DownloadMOT shows the program ends without waiting for
  // that call.
  EXPECT_EQ(run.Finish(std::chrono::seconds(60)), 3) << run.Err();
  EXPECT_NE(Log().find("call DownloadMOT"), std::string::npos);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << "the temporary files were removed before the end";
}

TEST_F(WindowsProgramTest, ProgramWithoutPackageSaysSoInAMessageBox) {
  ProgramRun run({kProgram}, Env({}, {"MessageBox OK"}, ":97", "offscreen"), StdinMode::DevNull);
  EXPECT_EQ(run.Finish(std::chrono::seconds(60)), 1);
  EXPECT_NE(run.Err().find("carries no update package"), std::string::npos) << run.Err();
  // No "call " line in the log: without a package no library call is made.
  EXPECT_EQ(Log().find("call "), std::string::npos) << "the remote was not touched";
}

// The terminal runs the update; with nobody to answer, the first question
// is cancelled.
TEST_F(WindowsProgramTest, TerminalWithoutDisplayWithCliAndWhenTheDisplayFails) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string display;
    std::string platform;
    // Whether stderr must begin with the note that no window can be opened; when false the note
    // must be absent.
    bool noteShown;
  };
  const std::vector<Case> cases = {
      {"no display", {}, "", "", false},
      {"--cli", {"--cli"}, ":97", "offscreen", false},
      {"an answer option", {"--keep-config"}, ":97", "offscreen", false},
      {"a display that is not there", {}, ":97", "xcb", true},
      {"a platform plugin that does not exist", {}, ":97", "nosuchplatform", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No driver steps and /dev/null as input: the first terminal question gets no answer and the
    // run ends with status 3.
    ProgramRun run(Args(c.options), Env({}, {}, c.display, c.platform), StdinMode::DevNull);
    EXPECT_EQ(run.Finish(std::chrono::seconds(60)), 3) << run.Err();
    EXPECT_NE(run.Out().find("Do you want to proceed the update of your touchscreen remote?"),
              std::string::npos)
        << run.Out();
    // Position 0 means the note is the very first thing on stderr.
    EXPECT_EQ(run.Err().find("flashkeel: no window can be opened ("), c.noteShown ? 0u : std::string::npos)
        << run.Err();
  }
}

}  // namespace
