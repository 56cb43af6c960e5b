// The updater's terminal front end through its command line, with the
// scripted library in place of libqorcom.so (flashkeel-scripted): answer
// options, numbered choices on a terminal, progress output, exit statuses,
// and no question that waits when nobody can answer it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "PackageBuilder.h"
#include "ProgramRun.h"
#include "ScratchDir.h"

namespace {

// Every run below starts this path directly through execve, with no shell or PATH search.
const std::string kProgram = FLASHKEEL_SCRIPTED_BIN;

class TerminalProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The package has two entries for "Pellam Pellor": a firmware entry (kind 0) whose data is
    // only an S-record end line, and a configuration entry (kind 1). Both follow the text prefix
    // and are laid out by BuildPackage.
    WriteWholeFile(m_package,
                   BuildPackage("program image",
                                {RawEntry("Pellam Pellor", 0, "App. 2.6.0.0", "NO LIMIT", "S9030000FC\r\n"),
                                 RawEntry("Pellam Pellor", 1, "3.0", "", "configuration")}));
  }

  // The script: the lines given, then the log.
  std::vector<std::string> Env(const std::vector<std::string>& lines) {
    // The script is rewritten on every call, so a test that loops over cases gives each run its
    // own script.
    std::ofstream script(m_dir / "script");
    for (const std::string& line : lines) script << line << "\n";
    // The log line is always appended, so every run writes its timeline to m_log.
    script << "log " << m_log << "\n";
    // Only FLASHKEEL_SCRIPT is given; ProgramRun keeps the rest of the test's environment.
    return {"FLASHKEEL_SCRIPT=" + (m_dir / "script")};
  }

  // The program path goes first as argv[0]. By default --package and this test's package end the
  // line, so a run never needs the program's own file to carry a package.
  std::vector<std::string> Args(std::vector<std::string> options, bool withPackage = true) {
    options.insert(options.begin(), kProgram);
    if (withPackage) {
      options.push_back("--package");
      options.push_back(m_package);
    }
    return options;
  }

  // The library calls made, by name.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    // A log that can't be opened reads as no calls at all.
    std::ifstream log(m_log);
    for (std::string line; std::getline(log, line);) {
      // From "call NAME args" this takes the characters from position 5 to the next space. For
      // "call GetBootInformation 4 7" that gives "GetBootInformation". With no space, find gives
      // npos and substr clips the count to the end of the line.
      if (line.rfind("call ", 0) == 0) calls.push_back(line.substr(5, line.find(' ', 5) - 5));
    }
    return calls;
  }

  // A script line that holds the calls of `name` until Open(name).
  std::string Gate(const std::string& name) { return "gate " + name + " " + (m_dir / ("gate-" + name)); }
  // Any content will do, because the scripted library waits only for the file to exist.
  void Open(const std::string& name) { WriteWholeFile(m_dir / ("gate-" + name), ""); }

  bool Called(const std::string& name) const {
    const std::vector<std::string> calls = Calls();
    return std::find(calls.begin(), calls.end(), name) != calls.end();
  }

  // m_dir is declared before m_package and m_log, whose initialisers build on its path.
  ScratchDir m_dir;
  std::string m_package = m_dir / "package";
  std::string m_log = m_dir / "log";
};

// The block between the opening and closing fences under "## Usage" in the updater's README is
// what --help must print byte for byte. A README without that block yields a marker text, so the
// comparison fails with a readable value instead of throwing.
std::string UsageFromReadme() {
  const std::string readme = ReadWholeFile(std::string(QOR_SOURCE_DIR) + "/updater/README.md");
  std::smatch match;
  if (!std::regex_search(readme, match, std::regex("## Usage\n\n```\n([^`]*)```\n")))
    return "<no usage block>";
  return match[1].str();
}

TEST_F(TerminalProgramTest, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    ProgramRun run({kProgram, option}, Env({}), StdinMode::DevNull);
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.Out(), UsageFromReadme());
  }
  ProgramRun version({kProgram, "--version"}, Env({}), StdinMode::DevNull);
  EXPECT_EQ(version.Finish(), 0);
  EXPECT_EQ(version.Out(), "flashkeel (qorcom) " QOR_VERSION "\n");
  // Help and version return before any library call, so the log holds no call line.
  EXPECT_TRUE(Calls().empty());
}

// Each case is a malformed or conflicting command line. It must give status 2, an error on stderr
// that begins "flashkeel: " and points to --help, and empty stdout. An installer is scripted so
// that its output would show if it ran.
TEST_F(TerminalProgramTest, BadCommandLinesExitWithTwoAndTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},     {"--port"}, {"--port", "0"}, {"--port=x"},      {"--type", "8"},
      {"-t", "-1"},    {"extra"},  {"--yes=1"},     {"--package", ""}, {"--keep-config", "--replace-config"},
      {"--", "extra"}, {"--type", "0"}, {"-t", "2"},
  };
  for (const std::vector<std::string>& args : cases) {
    ProgramRun run(Args(args, false), Env({"installer " + std::string(TEST_INSTALLER_LIB)}),
                   StdinMode::DevNull);
    // args[0] here is the case's first option, enough to tell the cases apart in a failure.
    EXPECT_EQ(run.Finish(), 2) << args[0];
    EXPECT_EQ(run.Err().rfind("flashkeel: ", 0), 0u) << run.Err();
    EXPECT_NE(run.Err().find("flashkeel --help"), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out(), "") << "the installer runs only for an update";
  }
  EXPECT_TRUE(Calls().empty());
}

TEST_F(TerminalProgramTest, UnattendedUpdateWithAnswerOptions) {
  struct Case {
    std::string answer;
    std::vector<std::string> flashCalls;
  };
  for (const Case& c : {Case{"--keep-config", {"DownloadMOT"}},
                        Case{"--replace-config", {"DownloadCFbyUpdater", "RepairMOT"}}}) {
    // The log is appended to, so it is removed before each case to keep the earlier case's calls
    // out of Calls().
    std::remove(m_log.c_str());
    ProgramRun run(Args({"--yes", c.answer}), Env({}), StdinMode::DevNull);
    EXPECT_EQ(run.Finish(), 0) << run.Err();
    EXPECT_NE(run.Out().find("Choice [1-2]: 1 (Proceed, --yes)"), std::string::npos) << run.Out();
    EXPECT_NE(run.Out().find("\nCorvinMax NG Firmware Updater [information]\nFirmware update complete.\n"),
              std::string::npos)
        << run.Out();
    std::vector<std::string> flash;
    // Only the names containing Download or Repair are compared. --keep-config must write the
    // firmware alone, and --replace-config must write the configuration and then repair the
    // firmware, in that order.
    for (const std::string& call : Calls()) {
      if (call.find("Download") != std::string::npos || call.find("Repair") != std::string::npos) {
        flash.push_back(call);
      }
    }
    EXPECT_EQ(flash, c.flashCalls) << c.answer;
  }
}

TEST_F(TerminalProgramTest, PortAndTypeOptionsReachTheLibrary) {
  // The short and long forms must reach the library as the port and type arguments logged after
  // each call's name; WaitForMessage also logs a third argument.
  ProgramRun run(Args({"--yes", "--keep-config", "-p", "4", "--type=7"}), Env({}), StdinMode::DevNull);
  EXPECT_EQ(run.Finish(), 0) << run.Err();
  const std::string log = ReadWholeFile(m_log);
  EXPECT_NE(log.find("call GetBootInformation 4 7\n"), std::string::npos) << log;
  EXPECT_NE(log.find("call WaitForMessage 4 7 25000\n"), std::string::npos) << log;
}

// Nobody to ask: each question takes its Cancel and says which option
// answers it; closed or empty standard input, nothing waits.
TEST_F(TerminalProgramTest, QuestionsWithoutAnAnswerAreCancelled) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> script;
    std::string hint;
  };
  // Questions covered: with no options, Proceed is asked; --yes alone leaves the configuration
  // question; --keep-config with a failing boot read asks Proceed; --yes with a failing boot read
  // reaches the reset-button question, held by a gate that is never opened. Every case expects
  // status 3, its hint and none of the five writing calls.
  const std::vector<Case> cases = {
      {{}, {}, "--yes answers Proceed"},
      {{"--yes"}, {}, "--keep-config answers Yes, --replace-config answers No"},
      {{"--keep-config"}, {"boot-information !fail"}, "--yes answers Proceed"},
      {{"--yes"}, {"boot-information !fail", Gate("GetBootInformationFromBOOT")}, "--repair-ok waits"},
  };
  for (const Case& c : cases) {
    for (StdinMode mode : {StdinMode::DevNull, StdinMode::Closed}) {
      // The trace labels every failure in this iteration with the hint and the input mode.
      SCOPED_TRACE(c.hint + (mode == StdinMode::Closed ? ", stdin closed" : ", stdin /dev/null"));
      std::remove(m_log.c_str());
      ProgramRun run(Args(c.options), Env(c.script), mode);
      EXPECT_EQ(run.Finish(), 3);
      EXPECT_NE(run.Err().find("no option answers"), std::string::npos) << run.Err();
      EXPECT_NE(run.Err().find(c.hint), std::string::npos) << run.Err();
      EXPECT_NE(run.Err().find("flashkeel: the update was cancelled"), std::string::npos) << run.Err();
      for (const char* write :
           {"DownloadMOT", "DownloadCFbyUpdater", "RebootUsingBoot", "RepairCF", "RepairMOT"}) {
        EXPECT_FALSE(Called(write)) << write;
      }
    }
  }
}

// The program ends at the cancel, while the catch still waits for the
// boot loader (here for ever): it must not wait for it.
TEST_F(TerminalProgramTest, CancelledRepairEndsWithoutWaitingForTheBootLoader) {
  // The gate is never opened, so GetBootInformationFromBOOT blocks for good. A program that waited
  // for it would reach Finish's 20-second limit and return -1, not 3.
  ProgramRun run(Args({"--yes"}), Env({"boot-information !fail", Gate("GetBootInformationFromBOOT")}),
                 StdinMode::DevNull);
  EXPECT_EQ(run.Finish(std::chrono::seconds(20)), 3);
  EXPECT_NE(
      run.Out().find("Please, press your touchscreen remote RESET button using the tip of an unfolded "
                     "paperclip.\nThe RESET button is located on the back of your touchscreen remote, as "
                     "indicated by the arrow.\n"),
      std::string::npos)
      << run.Out();
  EXPECT_NE(
      run.Out().find("[error]\nYou chose to cancel the firmware update process, the firmware update will be "
                     "exited.\n"),
      std::string::npos)
      << run.Out();
}

TEST_F(TerminalProgramTest, RepairWaitsForTheBootLoaderWithRepairOk) {
  ProgramRun run(Args({"--yes", "--repair-ok"}),
                 Env({"boot-information !fail", Gate("GetBootInformationFromBOOT")}), StdinMode::DevNull);
  // The gate opens only after the program has said it waits, so the wait itself is what is tested.
  ASSERT_TRUE(run.WaitFor("Waiting for the remote's boot loader (--repair-ok).\n")) << run.Out();
  Open("GetBootInformationFromBOOT");
  EXPECT_EQ(run.Finish(), 0) << run.Out() << run.Err();
  EXPECT_NE(run.Out().find("Waiting for the remote's boot loader (--repair-ok).\n"
                           "The remote's boot loader has answered.\n"),
            std::string::npos)
      << run.Out();
  const std::vector<std::string> calls = Calls();
  // The last four logged calls must be the reboot, both repairs and the closing WaitForMessage, in
  // that order.
  const std::vector<std::string> tail(calls.end() - 4, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"RebootUsingBoot", "RepairCF", "RepairMOT", "WaitForMessage"}));
}

TEST_F(TerminalProgramTest, RefusalsAndFailuresExitWithOne) {
  struct Case {
    std::vector<std::string> script;
    std::string shown;
    std::string note;
  };
  // The cases are a battery level of 1 and a foreign product ID, both refused; a failing
  // DownloadMOT with a scripted last error; and a start-up message reporting NOK. The loader turns
  // "\\n\\r" in the script into a newline and a carriage return. Each case must exit with 1, with
  // its text on stdout and its note on stderr.
  const std::vector<Case> cases = {
      {{"battery 1"},
       "[error]\nThe battery level in the touchscreen remote is too low to perform a firmware update.\n"
       "Please change your batteries or recharge them.\n",
       "refused"},
      {{"product-information PID: Corvo\\n\\r"},
       "This firmware update is not compatible with the connected touchscreen remote.\n",
       "refused"},
      {{"result DownloadMOT false", "last-error Error 0072: Segger-module: Programm failed!"},
       "[warning]\nA communication error occurred while updating the touchscreen remote.\n",
       "the update failed; the library's last error: Error 0072: Segger-module: Programm failed!\n"},
      {{"start-up-message Device Started - NOK\\n\\r"},
       "[warning]\n-Firmware update was unsuccessful.\n\n",
       "flashkeel: the update failed\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run(Args({"--yes", "--keep-config"}), Env(c.script), StdinMode::DevNull);
    EXPECT_EQ(run.Finish(), 1) << c.shown;
    EXPECT_NE(run.Out().find(c.shown), std::string::npos) << run.Out();
    EXPECT_NE(run.Err().find(c.note), std::string::npos) << run.Err();
  }
}

TEST_F(TerminalProgramTest, PlainProgressLinesWhenNotATerminal) {
  // The gate holds DownloadMOT so the progress line for the scripted 42% can be awaited while the
  // download is still running.
  ProgramRun run(Args({"--yes", "--keep-config"}),
                 Env({"job-name Programming target", "progress 42", Gate("DownloadMOT")}),
                 StdinMode::DevNull);
  ASSERT_TRUE(run.WaitFor("Programming remote: 42%\n")) << run.Out();
  Open("DownloadMOT");
  EXPECT_EQ(run.Finish(), 0) << run.Err();
  EXPECT_NE(run.Out().find("\nDownloading Firmware.\nProgramming remote: 42%\n"), std::string::npos)
      << run.Out();
  // With output through pipes, progress comes as whole lines, and find returning npos means no
  // carriage return anywhere in stdout.
  EXPECT_EQ(run.Out().find('\r'), std::string::npos) << "no self-updating line without a terminal";
}

TEST_F(TerminalProgramTest, PackageThatCannotBeUsedStopsBeforeTheRemote) {
  WriteWholeFile(m_dir / "plain", "no package here");
  // A missing file and a file without a package must both end with status 1, with the reason on
  // stderr, before any library call.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {m_dir / "missing", "No such file"},
      {m_dir / "plain", "no update package"},
  };
  for (const auto& [path, reason] : cases) {
    ProgramRun run({kProgram, "--yes", "--package", path}, Env({}), StdinMode::DevNull);
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.Err().find(reason), std::string::npos) << run.Err();
  }
  // Without --package, the program's own file, which carries none here.
  ProgramRun own({kProgram, "--yes"}, Env({}), StdinMode::DevNull);
  EXPECT_EQ(own.Finish(), 1);
  EXPECT_NE(own.Err().find("carries no update package"), std::string::npos) << own.Err();
  EXPECT_TRUE(Calls().empty());
}

// Candidates are tried in order. The missing file and TEST_NO_INSTALLER_LIB pass without a word on
// stderr, and the loadable installer then runs exactly once, before anything else is printed.
TEST_F(TerminalProgramTest, InstallerRunsOnceBeforeTheUpdateAndIsSkippedWhenMissing) {
  ProgramRun run(
      Args({"--yes", "--keep-config"}),
      Env({"installer " + (m_dir / "missing.so"), "installer " + std::string(TEST_NO_INSTALLER_LIB),
           "installer " + std::string(TEST_INSTALLER_LIB), "installer " + std::string(TEST_INSTALLER_LIB)}),
      StdinMode::DevNull);
  EXPECT_EQ(run.Finish(), 0) << run.Err();
  EXPECT_EQ(run.Out().rfind("test installer: install called\n", 0), 0u) << run.Out();
  // Searching from position 1 skips the match at the start, so any second installer line fails.
  EXPECT_EQ(run.Out().find("test installer:", 1), std::string::npos) << "called once";
  EXPECT_EQ(run.Err(), "");

  // With no usable candidate, the update still runs to status 0 and nothing goes to stderr.
  ProgramRun none(
      Args({"--yes", "--keep-config"}),
      Env({"installer " + (m_dir / "missing.so"), "installer " + std::string(TEST_NO_INSTALLER_LIB)}),
      StdinMode::DevNull);
  EXPECT_EQ(none.Finish(), 0);
  EXPECT_EQ(none.Err(), "");
}

// On a terminal: numbered choices, a wrong answer asked again, the
// self-updating progress line.
TEST_F(TerminalProgramTest, TerminalChoicesAndProgressLine) {
  // On the pseudo-terminal, lines end in "\r\n" and each question is answered by typing. 1
  // proceeds, 7 is out of range and asked again, and "no" is taken as No, which replaces the
  // configuration, hence DownloadCFbyUpdater and RepairMOT. The gate on RepairMOT keeps the
  // progress line on screen.
  ProgramRun run(Args({}), Env({"job-name Programming target", "progress 42", Gate("RepairMOT")}),
                 StdinMode::Terminal);
  ASSERT_TRUE(run.WaitFor("  1) Proceed\r\n  2) Cancel\r\nChoice [1-2]: ")) << run.Out();
  run.Type("1\n");
  ASSERT_TRUE(
      run.WaitFor("Do you want to keep your current configuration file?\r\n  1) Yes\r\n  2) No\r\n  3) "
                  "Cancel\r\nChoice [1-3]: "))
      << run.Out();
  run.Type("7\n");
  ASSERT_TRUE(run.WaitFor("Please answer with a number from 1 to 3.\r\nChoice [1-3]: ")) << run.Out();
  run.Type("no\n");
  // The bar has 20 cells, and 42% fills 8 of them (20 × 42 / 100 = 8.4, cut to 8). "\033[K" clears
  // the rest of the line after the text.
  ASSERT_TRUE(run.WaitFor("\rProgramming remote: [########............]  42%  Downloading Firmware.\033[K"))
      << run.Out();
  Open("RepairMOT");
  ASSERT_TRUE(run.WaitFor("Firmware update complete.")) << run.Out();
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_TRUE(Called("DownloadCFbyUpdater"));
  EXPECT_TRUE(Called("RepairMOT"));
}

TEST_F(TerminalProgramTest, TerminalEndOfInputCancels) {
  ProgramRun run(Args({}), Env({}), StdinMode::Terminal);
  ASSERT_TRUE(run.WaitFor("Choice [1-2]: ")) << run.Out();
  // Ctrl-D on an empty line makes the program's read see end of input, which it must take as
  // Cancel with status 3.
  run.Type("\x04");
  EXPECT_EQ(run.Finish(), 3) << run.Out();
  EXPECT_NE(run.Out().find("2 (Cancel, end of input)"), std::string::npos) << run.Out();
  EXPECT_FALSE(Called("DownloadMOT"));
}

// The reset-button dialog on a terminal goes away by itself when the boot
// loader answers.
TEST_F(TerminalProgramTest, TerminalResetButtonDialogEndsWhenTheBootLoaderAnswers) {
  // The reset-button question offers only Cancel. Opening the gate lets the boot loader answer,
  // which must end the question with no typed input and carry the repair on to RepairMOT.
  ProgramRun run(Args({"--yes"}), Env({"boot-information !fail", Gate("GetBootInformationFromBOOT")}),
                 StdinMode::Terminal);
  ASSERT_TRUE(run.WaitFor("as indicated by the arrow.\r\n  1) Cancel\r\n")) << run.Out();
  ASSERT_TRUE(run.WaitFor("Choice [1]: ")) << run.Out();
  Open("GetBootInformationFromBOOT");
  ASSERT_TRUE(run.WaitFor("\r\nThe remote's boot loader has answered.")) << run.Out();
  EXPECT_EQ(run.Finish(), 0) << run.Out();
  EXPECT_TRUE(Called("RepairMOT"));
}

// Ctrl-C during the download asks whether to abort it: Continue Download
// lets it finish; Abort Download ends the program at once, with the worker
// still inside its library call.
TEST_F(TerminalProgramTest, TerminalInterruptDuringDownloadAsksToAbort) {
  // There are two runs. Answer 2 continues, and once the gate opens the update completes with
  // status 0. Answer 1 aborts, and the program must end with status 3 while DownloadMOT is still
  // held.
  struct Case {
    std::string answer;
    int status;
    std::string after;
  };
  for (const Case& c :
       {Case{"2\n", 0, "Firmware update complete."}, Case{"1\n", 3, "the download was aborted"}}) {
    SCOPED_TRACE(c.answer);
    // A gate file left by the first case would let the second case's download run straight
    // through.
    std::remove((m_dir / "gate-DownloadMOT").c_str());
    ProgramRun run(Args({"--yes", "--keep-config"}), Env({Gate("DownloadMOT")}), StdinMode::Terminal);
    ASSERT_TRUE(run.WaitFor("Downloading Firmware.")) << run.Out();
    // Ctrl-C goes through the terminal's line discipline as SIGINT to the program, whose process
    // group is the terminal's foreground group after setsid and TIOCSCTTY.
    run.Type("\x03");
    ASSERT_TRUE(
        run.WaitFor("will not work properly.\r\n  1) Abort Download\r\n  2) Continue Download\r\n"
                    "Choice [1-2]: "))
        << run.Out();
    run.Type(c.answer);
    // Continued, the download ends when the remote is done; aborted, the
    // program ends while it is still under way.
    if (c.status == 0) Open("DownloadMOT");
    // In the abort case the gate is never opened, so a program that waited for its worker would
    // hit the 20-second limit and return -1.
    EXPECT_EQ(run.Finish(std::chrono::seconds(20)), c.status) << run.Out();
    EXPECT_NE(run.Out().find(c.after), std::string::npos) << run.Out();
  }
}

}  // namespace
