// The update workflow end to end: the real libqorcom.so against the simulated
// remote as a device of its own USB driver (device type 6), the package built
// by flashkeel-pack, and a front end whose answers are scripted. Each path of
// the workflow's decisions, what the remote's flash holds afterwards, and
// that the flash is touched only after the last question.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CObservedLibrary.h"
#include "CScriptedFrontEnd.h"
#include "ProgramRun.h"
#include "SimulatedRemoteUpdate.h"
#include "SimulatedUsbRemote.h"
#include "Waiting.h"
#include "qorcom.h"
#include "updater/workflow/CUpdateWorkflow.h"

namespace {

using namespace simupdate;
using qor::sim::CBehaviour;
using qor::sim::CRemoteProfile;
using qor::sim::RemoteProgram;

using ProfileChange = std::function<void(CRemoteProfile&)>;

constexpr int kVersions = static_cast<int>(UpdateDialog::Versions);
constexpr int kKeepConfig = static_cast<int>(UpdateDialog::KeepConfig);
constexpr int kNoVersion = static_cast<int>(UpdateDialog::NoVersion);
constexpr int kDowngrade = static_cast<int>(UpdateDialog::Downgrade);
constexpr int kNotCompatible = static_cast<int>(UpdateDialog::NotCompatible);

class UpdateOnSimulatedRemote : public ::testing::Test {
 protected:
  // A remote of `profile`, an updater carrying `contents`, and the workflow
  // between them.
  void Prepare(const CRemoteProfile& profile, const PackageContents& contents = {}) {
    m_contents = contents;
    m_prepared = std::chrono::steady_clock::now();
    m_timeline.clear();
    m_flashWorkAtQuestions.clear();
    m_unplugBefore.clear();
    m_updater = BuildUpdater(m_dir, contents);
    ASSERT_FALSE(m_updater.empty());
    m_sim = std::make_unique<SimulatedUsbRemote>(SimulatedUsbRemote::Kind::kPipe, profile);
    m_initialFlash = m_sim->remote.ReadFlash(kConfigAt, 0x40000);
    m_library.before = [this](const std::string& call) {
      Record("call " + call);
      if (call == m_unplugBefore) m_sim->transport->Stop();
    };
    m_frontEnd = std::make_unique<CScriptedFrontEnd>([this](const std::string& entry) {
      // What the flash had been through when each question came.
      if (entry.rfind("ask ", 0) == 0 || entry == "reset-dialog shown") {
        m_flashWorkAtQuestions.push_back(FlashWork(m_sim->remote));
      }
      Record(entry);
    });
    UpdateSettings settings;
    settings.packagePath = m_updater;
    m_workflow = std::make_unique<CUpdateWorkflow>(m_library, *m_frontEnd, m_package, settings);
  }

  void TearDown() override {
    // The workflow waits for its worker, which talks to the remote.
    m_workflow.reset();
    m_sim.reset();
  }

  // Start, then the timer until the update has been reported.
  void RunUpdate() {
    m_workflow->OnStart();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (m_workflow->IsRunning() && std::chrono::steady_clock::now() < limit) m_workflow->OnTimer();
    ASSERT_FALSE(m_workflow->IsRunning()) << "the update never ended";
  }

  void Record(const std::string& entry) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          m_prepared).count();
    std::lock_guard<std::mutex> guard(m_timelineLock);
    m_timeline.push_back(entry + " (+" + std::to_string(ms) + " ms)");
  }

  // Position of the first entry starting with one of `prefixes` (or of the
  // last, with `last`); -1 when there is none.
  int Find(const std::vector<std::string>& prefixes, bool last = false) {
    std::lock_guard<std::mutex> guard(m_timelineLock);
    int found = -1;
    for (std::size_t i = 0; i < m_timeline.size(); ++i) {
      for (const std::string& prefix : prefixes) {
        if (m_timeline[i].rfind(prefix, 0) != 0) continue;
        found = static_cast<int>(i);
        if (!last) return found;
      }
    }
    return found;
  }

  // The messages shown and the library's last error: why an update failed.
  // The messages, the library's last error and the timeline of library calls
  // and questions: what a failure under load needs to be read afterwards.
  std::string Diagnosis() {
    std::string text = ::testing::PrintToString(Messages()) + "; " + m_library.GetLastError(6) + "\ntimeline:";
    std::lock_guard<std::mutex> guard(m_timelineLock);
    for (const std::string& entry : m_timeline) text += "\n  " + entry;
    return text;
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& [text, icon] : m_frontEnd->messages) texts.push_back(text);
    return texts;
  }

  bool FlashUntouched() const {
    return FlashWork(m_sim->remote) == 0 && m_sim->remote.ReadFlash(kConfigAt, 0x40000) == m_initialFlash;
  }

  bool HoldsFirmware() const {
    return m_sim->remote.ReadFlash(kFirmwareAt, m_contents.firmware.size()) == m_contents.firmware;
  }

  bool HoldsConfiguration() const {
    return m_sim->remote.ReadFlash(kConfigAt, m_contents.configuration.size()) ==
           MarkedValid(m_contents.configuration);
  }

  bool ConfigurationAsBefore() const {
    return m_sim->remote.ReadFlash(kConfigAt, 0x10000) ==
           Bytes(m_initialFlash.begin(), m_initialFlash.begin() + 0x10000);
  }

  // The application's version as the library reads it now.
  static std::string RemoteVersion() {
    char text[4200] = {};
    if (!Tavix_GetApplicationInformation(-1, text, 1, 6)) return "(unreadable)";
    std::string version = std::string(text).substr(5);
    return version.substr(0, version.find_first_of("\r\n"));
  }

  bool ShowedStep(const std::string& statusLine) const {
    for (const UpdateDisplay& d : m_frontEnd->displays) {
      if (d.statusLine == statusLine) return true;
    }
    return false;
  }

  ScratchDir m_dir;
  PackageContents m_contents;
  std::string m_updater;
  std::unique_ptr<SimulatedUsbRemote> m_sim;
  Bytes m_initialFlash;
  CObservedLibrary m_library;
  CUpdatePackage m_package;
  // The timeline of library calls and the front end's questions and
  // messages; the worker's calls too, so it is guarded.
  std::chrono::steady_clock::time_point m_prepared;
  std::mutex m_timelineLock;
  std::vector<std::string> m_timeline;
  // The remote is unplugged right before this library call.
  std::string m_unplugBefore;
  std::vector<std::uint64_t> m_flashWorkAtQuestions;
  std::unique_ptr<CScriptedFrontEnd> m_frontEnd;
  std::unique_ptr<CUpdateWorkflow> m_workflow;
};

// Every way the workflow stops before the worker: the remote's flash is
// never touched and the remote never leaves its application.
TEST_F(UpdateOnSimulatedRemote, RefusedOrCancelledUpdatesLeaveTheRemoteAlone) {
  struct Case {
    const char* name;
    ProfileChange change;
    std::string models;
    std::string version;
    std::string limit;
    std::map<UpdateDialog, int> answers;
    std::vector<int> questions;
    std::vector<std::string> messages;
    UpdateOutcome outcome;
    std::string unplugBefore = {};
  };
  const auto battery = [](int level) { return [level](CRemoteProfile& p) { p.battery = level; }; };
  const auto version = [](const char* v) { return [v](CRemoteProfile& p) { p.appVersion = v; }; };
  const std::vector<Case> cases = {
      {"battery 1",
       battery(1),
       "Pellam Pellor",
       "App. 2.6.0.0",
       "NO LIMIT",
       {},
       {},
       {texts::kBatteryLow},
       UpdateOutcome::Refused},
      // The library's level is -1 then, and it records no error for a
      // reply without ACK: the remote counts as one that answered.
      {"battery query unanswered",
       [](CRemoteProfile& p) { p.behaviour.ignore = {"GBLV"}; },
       "Pellam Pellor",
       "App. 2.6.0.0",
       "NO LIMIT",
       {},
       {},
       {texts::kBatteryLow},
       UpdateOutcome::Refused},
      {"battery query refused",
       [](CRemoteProfile& p) { p.behaviour.refuse = {"GBLV"}; },
       "Pellam Pellor",
       "App. 2.6.0.0",
       "NO LIMIT",
       {},
       {},
       {texts::kNoResponse},
       UpdateOutcome::Refused},
      {"remote unplugged before the battery query",
       {},
       "Pellam Pellor",
       "App. 2.6.0.0",
       "NO LIMIT",
       {},
       {},
       {texts::kNoResponse},
       UpdateOutcome::Refused,
       "GetBatteryLevel"},
      {"no entry for the product",
       {},
       "Salmo Salner",
       "App. 2.6.0.0",
       "NO LIMIT",
       {},
       {kNotCompatible},
       {},
       UpdateOutcome::Refused},
      {"above the limit, older than the remote",
       version("App. 2.7.0.0"),
       "Pellam Pellor",
       "App. 2.6.0.0",
       "App. 2.5.0.0",
       {},
       {kVersions},
       {texts::kDowngradeRefused},
       UpdateOutcome::Refused},
      {"at the limit, remote at it",
       version("App. 2.6.0.0"),
       "Pellam Pellor",
       "App. 2.6.0.0",
       "App. 2.6.0.0",
       {},
       {kVersions},
       {texts::kDowngradeRefused},
       UpdateOutcome::Refused},
      {"package not newer than the limit, remote above it",
       version("App. 2.6.5.0"),
       "Pellam Pellor",
       "App. 2.6.0.0",
       "App. 2.6.2.0",
       {},
       {kVersions},
       {texts::kDowngradeRefused},
       UpdateOutcome::Refused},
      {"Cancel: versions",
       {},
       "Pellam Pellor",
       "App. 2.6.0.0",
       "NO LIMIT",
       {{UpdateDialog::Versions, kResultCancel}},
       {kVersions},
       {},
       UpdateOutcome::Cancelled},
      {"Cancel: downgrade",
       version("App. 2.7.0.0"),
       "Pellam Pellor",
       "App. 2.6.0.0",
       "NO LIMIT",
       {{UpdateDialog::Downgrade, kResultCancel}},
       {kVersions, kDowngrade},
       {},
       UpdateOutcome::Cancelled},
      {"Cancel: keep configuration",
       {},
       "Pellam Pellor",
       "App. 2.6.0.0",
       "NO LIMIT",
       {{UpdateDialog::KeepConfig, kKeepConfigCancel}},
       {kVersions, kKeepConfig},
       {},
       UpdateOutcome::Cancelled},
      {"Cancel: no version",
       [](CRemoteProfile& p) { p.behaviour.silent = true; },
       "Pellam Pellor",
       "App. 2.6.0.0",
       "NO LIMIT",
       {{UpdateDialog::NoVersion, kResultCancel}},
       {kNoVersion},
       {},
       UpdateOutcome::Cancelled},
  };
  // The battery message needs a library that has recorded no error yet
  // (its last error is sticky): this test runs first, these rows first.
  ASSERT_EQ(m_library.GetLastError(6), texts::kNoErrorOccurred);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile = RemoteProfile();
    if (c.change) c.change(profile);
    PackageContents contents;
    contents.models = c.models;
    contents.version = c.version;
    contents.limit = c.limit;
    Prepare(profile, contents);
    m_unplugBefore = c.unplugBefore;
    m_frontEnd->answers = c.answers;
    m_workflow->OnStart();
    m_workflow->OnTimer();

    EXPECT_EQ(m_workflow->Outcome(), c.outcome);
    EXPECT_FALSE(m_workflow->IsRunning());
    EXPECT_EQ(m_frontEnd->QuestionIds(), c.questions);
    EXPECT_EQ(Messages(), c.messages);
    for (const auto& [text, icon] : m_frontEnd->messages) EXPECT_EQ(icon, MessageIcon::Stop) << text;
    EXPECT_TRUE(FlashUntouched());
    EXPECT_EQ(m_sim->Heard("BOOT") + m_sim->Heard("DLCF"), 0);
    EXPECT_EQ(m_sim->remote.Program(), RemoteProgram::kApplication);
    EXPECT_TRUE(m_frontEnd->buttons.empty()) << "no worker ran";
    TearDown();
  }
}

// Updates that go through, each with the questions its remote raises: the
// keep-configuration answers, the lowest battery that passes, a downgrade
// allowed without a limit or below one, a remote whose version can't be read.
TEST_F(UpdateOnSimulatedRemote, CompleteUpdates) {
  struct Case {
    const char* name;
    ProfileChange change;
    std::string limit;
    int keep;
    std::vector<int> questions;
    bool configurationWritten;
    bool versionReadable = true;
  };
  const auto battery2 = [](CRemoteProfile& p) { p.battery = 2; };
  const auto newer = [](CRemoteProfile& p) { p.appVersion = "App. 2.7.0.0"; };
  const auto belowLimit = [](CRemoteProfile& p) { p.appVersion = "App. 2.6.2.0"; };
  const auto unreadable = [](CRemoteProfile& p) {
    p.appVersion = "App. 2.7.0.0";
    p.behaviour.refuse = {"GAPV"};
  };
  const std::vector<Case> cases = {
      {"keep configuration: firmware only", {}, "NO LIMIT", kKeepConfigYes, {kVersions, kKeepConfig}, false},
      {"replace configuration, battery 2",
       battery2,
       "NO LIMIT",
       kKeepConfigNo,
       {kVersions, kKeepConfig},
       true},
      {"downgrade, no limit", newer, "NO LIMIT", kKeepConfigYes, {kVersions, kDowngrade, kKeepConfig}, false},
      {"downgrade to the limit's side",
       belowLimit,
       "App. 2.6.5.0",
       kKeepConfigYes,
       {kVersions, kDowngrade, kKeepConfig},
       false},
      {"version unreadable",
       unreadable,
       "App. 2.5.0.0",
       kKeepConfigNo,
       {kVersions, kKeepConfig},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile = RemoteProfile();
    if (c.change) c.change(profile);
    PackageContents contents;
    contents.limit = c.limit;
    Prepare(profile, contents);
    m_frontEnd->answers[UpdateDialog::KeepConfig] = c.keep;
    RunUpdate();

    EXPECT_EQ(m_workflow->Outcome(), UpdateOutcome::Complete) << Diagnosis();
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kComplete});
    EXPECT_EQ(m_frontEnd->QuestionIds(), c.questions);
    EXPECT_EQ(m_flashWorkAtQuestions, std::vector<std::uint64_t>(c.questions.size(), 0))
        << "the flash is written only after the last question";
    EXPECT_GT(Find({"call DownloadMOT", "call DownloadCFbyUpdater"}), Find({"ask "}, true));
    EXPECT_TRUE(HoldsFirmware());
    EXPECT_EQ(HoldsConfiguration(), c.configurationWritten);
    EXPECT_EQ(ConfigurationAsBefore(), !c.configurationWritten);
    // The firmware step of job 3 follows the configuration without a new
    // hand-over and may end between two ticks.
    if (!c.configurationWritten) {
      EXPECT_TRUE(ShowedStep("Downloading Firmware."));
    }
    EXPECT_EQ(ShowedStep("Downloading default configuration file."), c.configurationWritten);
    EXPECT_EQ(m_sim->remote.Program(), RemoteProgram::kApplication);
    if (c.versionReadable) {
      EXPECT_EQ(RemoteVersion(), "App. 2.6.0.0") << "the remote restarted with the package's firmware";
    }
    TearDown();
  }
}

// The versions dialog shows both versions as read; the job line follows the
// library's job names and the progress bar its progress, and the start-up
// wait is announced before the final message.
TEST_F(UpdateOnSimulatedRemote, TheDisplayFollowsTheLibrary) {
  CRemoteProfile profile = RemoteProfile();
  // Answers come late enough for the timer to see every job.
  profile.behaviour.boot.answerDelayMs = 20;
  Prepare(profile);
  RunUpdate();
  ASSERT_EQ(m_workflow->Outcome(), UpdateOutcome::Complete) << Diagnosis();
  ASSERT_FALSE(m_frontEnd->questions.empty());
  EXPECT_EQ(m_frontEnd->questions[0].currentVersionLine, "Application:\t\tVersion App. 2.5.10.1");
  EXPECT_EQ(m_frontEnd->questions[0].newVersionLine, "Application:\t\tVersion App. 2.6.0.0");

  std::vector<std::string> jobs;
  int highest = 0;
  for (const UpdateDisplay& d : m_frontEnd->displays) {
    if (jobs.empty() || jobs.back() != d.jobLine) jobs.push_back(d.jobLine);
    EXPECT_GE(d.progress, 0);
    EXPECT_LE(d.progress, 100);
    if (d.jobLine == "Programming remote:") highest = std::max(highest, d.progress);
  }
  const auto seen = [&](const std::string& job) {
    return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
  };
  EXPECT_TRUE(seen("Programming remote:")) << ::testing::PrintToString(jobs);
  EXPECT_GT(highest, 0) << "the progress bar moved while programming";
  for (const std::string& job : jobs) {
    EXPECT_EQ(job.find("target"), std::string::npos) << job;
    if (!job.empty() && job != "Waiting for touchscreen remote to start-up") {
      EXPECT_EQ(job.back(), ':') << job;
    }
  }
  // Announced before the wait, then the message.
  const auto waiting =
      std::find_if(m_frontEnd->displays.begin(), m_frontEnd->displays.end(),
                   [](const auto& d) { return d.jobLine == "Waiting for touchscreen remote to start-up"; });
  ASSERT_NE(waiting, m_frontEnd->displays.end());
  EXPECT_EQ(waiting->progress, 0);
  EXPECT_EQ(m_frontEnd->buttons, (std::vector<bool>{false, true}));
  EXPECT_EQ(m_frontEnd->timers, std::vector<unsigned>{CUpdateWorkflow::kNormalTimerMs});
}

// A job whose library step fails reports a communication error; a remote
// that starts badly after a good job, the unsuccessful update.
TEST_F(UpdateOnSimulatedRemote, FailedJobsAndBadStartsAreReported) {
  struct Case {
    const char* name;
    ProfileChange change;
    std::string message;
    MessageIcon icon;
  };
  const std::vector<Case> cases = {
      {"programming fails", [](CRemoteProfile& p) { p.behaviour.boot.failProgramAt = kFirmwareAt + 5000; },
       texts::kCommunicationError, MessageIcon::Exclamation},
      {"Device Started - NOK", [](CRemoteProfile& p) { p.behaviour.startupNok = true; }, texts::kUnsuccessful,
       MessageIcon::Exclamation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile = RemoteProfile();
    c.change(profile);
    Prepare(profile);
    RunUpdate();
    EXPECT_EQ(m_workflow->Outcome(), UpdateOutcome::Failed);
    ASSERT_EQ(m_frontEnd->messages.size(), 1u);
    EXPECT_EQ(m_frontEnd->messages[0].first, c.message);
    EXPECT_EQ(m_frontEnd->messages[0].second, c.icon);
    EXPECT_EQ(m_flashWorkAtQuestions, std::vector<std::uint64_t>(2, 0));
    EXPECT_EQ(m_frontEnd->buttons, (std::vector<bool>{false, true})) << "idle again";
    TearDown();
  }
}

// The repair path: a remote whose application does not answer is rewritten
// through its boot loader, configuration and firmware.
TEST_F(UpdateOnSimulatedRemote, RepairThroughTheBootLoader) {
  struct Case {
    const char* name;
    bool bootLoaderAtOnce;
  };
  for (const Case c :
       {Case{"boot loader answers at once", true}, Case{"reset button pressed later", false}}) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile = RemoteProfile();
    if (c.bootLoaderAtOnce) {
      // An update that broke off: the remote is in its boot loader.
      profile.boot.startInBoot = true;
      profile.boot.programInvalid = true;
    } else {
      // The application hangs, on firmware that has lost bits.
      profile.behaviour.silent = true;
    }
    Prepare(profile);
    if (!c.bootLoaderAtOnce) {
      m_sim->remote.WriteFlash(kFirmwareAt + 0x100, {0x12, 0x34});
      m_initialFlash = m_sim->remote.ReadFlash(kConfigAt, 0x40000);
      m_frontEnd->onResetShown = [this] {
        // The user presses the button: the boot loader starts.
        CBehaviour b = m_sim->remote.Behaviour();
        b.silent = false;
        m_sim->remote.SetBehaviour(b);
        m_sim->remote.PressReset();
      };
    }
    RunUpdate();

    EXPECT_EQ(m_workflow->Outcome(), UpdateOutcome::Complete) << Diagnosis();
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kComplete});
    EXPECT_EQ(m_frontEnd->QuestionIds(), std::vector<int>{kNoVersion});
    if (c.bootLoaderAtOnce) {
      EXPECT_TRUE(m_frontEnd->resetResults.empty()) << "no reset-button dialog";
    } else {
      EXPECT_EQ(m_frontEnd->resetResults, std::vector<int>{kResultOk}) << "closed by the worker";
    }
    EXPECT_EQ(m_workflow->BootProductName(), "Pellam");
    for (std::uint64_t work : m_flashWorkAtQuestions) EXPECT_EQ(work, 0u);
    EXPECT_TRUE(HoldsConfiguration());
    EXPECT_TRUE(HoldsFirmware());
    EXPECT_EQ(m_frontEnd->timers, std::vector<unsigned>{CUpdateWorkflow::kRepairTimerMs});
    EXPECT_EQ(RemoteVersion(), "App. 2.6.0.0");
    TearDown();
  }
}

// Cancel in the reset-button dialog ends the program; the worker that still
// waits for the boot loader finds the dialog gone when it answers later.
TEST_F(UpdateOnSimulatedRemote, CancelInTheResetButtonDialog) {
  CRemoteProfile profile = RemoteProfile();
  profile.behaviour.silent = true;
  Prepare(profile);
  m_frontEnd->cancelResetDialog = true;
  m_workflow->OnStart();
  EXPECT_EQ(m_workflow->Outcome(), UpdateOutcome::Cancelled);
  EXPECT_EQ(Messages(), std::vector<std::string>{texts::kRepairCancelled});
  EXPECT_EQ(m_frontEnd->messages[0].second, MessageIcon::Stop);
  EXPECT_TRUE(m_frontEnd->mainWindowClosed);
  EXPECT_TRUE(m_workflow->HasBusyWorker());

  CBehaviour b = m_sim->remote.Behaviour();
  b.silent = false;
  m_sim->remote.SetBehaviour(b);
  m_sim->remote.PressReset();
  EXPECT_TRUE(WaitUntil([&] { return !m_workflow->HasBusyWorker(); }, std::chrono::seconds(60)));
  EXPECT_EQ(m_frontEnd->resetResults, std::vector<int>{kResultCancel});
  EXPECT_TRUE(FlashUntouched());
}

// The program itself, as a script runs it: flashkeel --cli with its answer
// options, the remote in this process.
TEST_F(UpdateOnSimulatedRemote, TheProgramInTheTerminal) {
  struct Case {
    const char* name;
    ProfileChange change;
    std::vector<std::string> options;
    int status;
    std::string message;
    bool configurationWritten = true;
  };
  const std::vector<Case> cases = {
      {"replace the configuration", {}, {"--yes", "--replace-config"}, 0, "Firmware update complete."},
      {"repair, reset button",
       [](CRemoteProfile& p) {
         p.boot.startInBoot = true;
         p.boot.programInvalid = true;
       },
       {"--yes", "--replace-config", "--repair-ok"},
       0,
       "Firmware update complete."},
      {"bad start",
       [](CRemoteProfile& p) { p.behaviour.startupNok = true; },
       {"--yes", "--keep-config"},
       1,
       "-Firmware update was unsuccessful.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile = RemoteProfile();
    if (c.change) c.change(profile);
    // Programming lasts a few of the program's timer ticks.
    profile.behaviour.boot.answerDelayMs = 40;
    PackageContents contents;
    contents.firmware = FirmwareImage("App. 2.6.0.0", 256 * 1024);
    Prepare(profile, contents);
    std::vector<std::string> args = {m_updater, "--cli"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun run(args, {}, StdinMode::DevNull);
    EXPECT_EQ(run.Finish(std::chrono::seconds(120)), c.status) << run.Out() << run.Err();
    EXPECT_NE(run.Out().find(c.message), std::string::npos) << run.Out();
    EXPECT_NE(run.Out().find("Programming remote:"), std::string::npos) << run.Out();
    EXPECT_TRUE(HoldsFirmware());
    EXPECT_EQ(HoldsConfiguration(), c.configurationWritten);
    TearDown();
  }
}

}  // namespace
