// The update workflow against a scripted library and a scripted front end:
// every row of its decision table, what the user is asked and told, which
// library calls run in which order, and that the flash is written only
// after the last question.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "CScriptedFrontEnd.h"
#include "CScriptedLibrary.h"
#include "PackageBuilder.h"
#include "ScratchDir.h"
#include "updater/package/CUpdatePackage.h"
#include "updater/workflow/CUpdateWorkflow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Firmware payload of the first product's entry 0; the normal-job test checks that RepairMOT
// receives exactly these bytes.
const std::string kFirmware =
    "S00600004844521B\r\nS214000000000102030405060708090A0B0C0D0E0F86\r\nS9030000FC\r\n";
// Configuration payload of the first product's entry 1, made by the PatternBytes helper;
// DownloadCFbyUpdater must receive it unchanged.
const std::string kConfig = PatternBytes(300, 7);
// Differs from kFirmware, so the repair test can tell which product's files the boot loader's
// answer selected.
const std::string kSalmoFirmware = "S00600004844521B\r\nS9030000FC\r\n";

// Library calls that count as writing the remote; every other recorded call, such as the
// information queries, GetBatteryLevel, WaitForMessage and GetLastError, is a read. Only
// membership is tested, so the order here does not matter.
const std::vector<std::string> kFlashCalls = {"DownloadMOT", "DownloadCFbyUpdater", "RepairMOT", "RepairCF",
                                              "RebootUsingBoot"};

bool IsFlashCall(const std::string& name) {
  return std::find(kFlashCalls.begin(), kFlashCalls.end(), name) != kFlashCalls.end();
}

// Keeps the library's call order, so the expected flashCalls of each case check the sequence as
// well as the set.
std::vector<std::string> FlashCallsOf(const CScriptedLibrary& library) {
  std::vector<std::string> calls;
  for (const std::string& name : library.CallNames()) {
    if (IsFlashCall(name)) calls.push_back(name);
  }
  return calls;
}

// Every question comes before the first call that writes the remote.
void ExpectNoFlashBeforeLastQuestion(const std::vector<std::string>& timeline) {
  // Stays 0 when no question was asked, so a flash at the very first timeline entry still fails
  // the strict comparison below.
  std::size_t lastQuestion = 0;
  // Timeline size means no flash was found; any question index is then smaller, so a run that
  // writes nothing always passes.
  std::size_t firstFlash = timeline.size();
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    const std::string& entry = timeline[i];
    // rfind(prefix, 0) == 0 is a starts-with test. Reset-button dialog entries count as questions,
    // and each match overwrites the index, so it ends at the last one.
    if (entry.rfind("ask ", 0) == 0 || entry.rfind("reset-dialog", 0) == 0) lastQuestion = i;
    // The equality guard records only the first flash call; later ones cannot move the index.
    if (entry.rfind("call ", 0) == 0 && firstFlash == timeline.size()) {
      // The name runs from just after "call " (5 characters) to the next space. For example, "call
      // WaitForMessage 1 6 25000" gives "WaitForMessage". Without a space, find returns npos, the
      // count wraps huge, and substr takes the rest.
      const std::string name = entry.substr(5, entry.find(' ', 5) - 5);
      if (IsFlashCall(name)) firstFlash = i;
    }
  }
  EXPECT_LT(lastQuestion, firstFlash) << "a flash-writing call came before a question was answered";
}

// Every call that takes them carries the settings' port and type.
void ExpectPortAndType(const std::vector<std::string>& timeline, const std::string& portType) {
  // The GetLastError entries are skipped because the check exempts them. Every other call entry
  // must contain the pair, e.g. " 1 6" in "call WaitForMessage 1 6 25000"; it is a substring test,
  // so port and type must appear adjacent, in that order.
  for (const std::string& entry : timeline) {
    if (entry.rfind("call ", 0) != 0 || entry.rfind("call GetLastError", 0) == 0) continue;
    EXPECT_NE(entry.find(" " + portType), std::string::npos) << entry;
  }
}

// Members are initialised in declaration order, and several depend on earlier ones. RunCases also
// builds this fixture by hand, so its members are reachable from there.
class UpdateWorkflowTest : public ::testing::Test {
 public:
  // Writes four entries for two products, each with index 0 as firmware and index 1 as
  // configuration. Only the first product's firmware takes the version and limit parameters; the
  // second product's entries are fixed.
  void WritePackage(const std::string& newVersion = "App. 2.6.0.0", const std::string& limit = "NO LIMIT") {
    WriteWholeFile(m_packagePath,
                   BuildPackage("program image",
                                {RawEntry("Pellam Pellor", 0, newVersion, limit, kFirmware),
                                 RawEntry("Pellam Pellor", 1, "3.0", "", kConfig),
                                 RawEntry("Salmo Salner", 0, "App. 1.0.0.0", "NO LIMIT", kSalmoFirmware),
                                 RawEntry("Salmo Salner", 1, "1.0", "", "salmo config")}));
  }

  // Each call replaces m_workflow. The new workflow is built before the old one is destroyed, and
  // a reference returned earlier dangles after the next call. An empty packagePath falls back to
  // the fixture's package file.
  CUpdateWorkflow& Workflow(UpdateSettings settings = {}) {
    if (settings.packagePath.empty()) settings.packagePath = m_packagePath;
    m_workflow = std::make_unique<CUpdateWorkflow>(m_library, m_frontEnd, m_package, settings);
    return *m_workflow;
  }

  // The timer ticks until the update has been reported (each tick waits up
  // to 100 ms for the worker).
  static void TickUntilIdle(CUpdateWorkflow& workflow) {
    // The 30-second bound keeps a workflow that never reports from hanging the test.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (workflow.IsRunning() && Clock::now() < deadline) workflow.OnTimer();
    // An ASSERT inside this helper returns only from the helper, so callers go on to check the
    // outcome themselves.
    ASSERT_FALSE(workflow.IsRunning()) << "the update was never reported";
  }

  // The settings are moved into Workflow, where an empty package path is filled in.
  void RunUpdate(UpdateSettings settings = {}) {
    CUpdateWorkflow& workflow = Workflow(std::move(settings));
    workflow.OnStart();
    TickUntilIdle(workflow);
  }

  ScratchDir m_dir;
  // Relies on m_dir being declared, and so initialised, before this member.
  std::string m_packagePath = m_dir / "package";
  CScriptedLibrary m_library;
  // Takes the library by reference, so it must follow m_library. The question entries that
  // ExpectNoFlashBeforeLastQuestion reads come from the library's timeline.
  CScriptedFrontEnd m_frontEnd{m_library};
  CUpdatePackage m_package;
  // Last: it goes first, waiting for its worker while the doubles live.
  std::unique_ptr<CUpdateWorkflow> m_workflow;
};

using Message = std::pair<std::string, MessageIcon>;

// One decision-table row. script edits the library double before the run, answers maps each dialog
// to the result the front end returns, and the last five fields are what RunCases compares.
// newVersion and limit default to WritePackage's own defaults.
struct Case {
  std::string name;
  std::function<void(LibraryScript&)> script;
  std::map<UpdateDialog, int> answers;
  std::vector<int> questions;
  std::vector<Message> messages;
  // In call order, filtered by FlashCallsOf; empty means the remote must not be written at all.
  std::vector<std::string> flashCalls;
  UpdateOutcome outcome;
  std::string newVersion = "App. 2.6.0.0";
  std::string limit = "NO LIMIT";
};

// The icon is compared as well as the text, so a right message with the wrong icon fails.
const Message kComplete{texts::kComplete, MessageIcon::Information};
const Message kBatteryLow{texts::kBatteryLow, MessageIcon::Stop};
const Message kNoResponse{texts::kNoResponse, MessageIcon::Stop};
const Message kRefused{texts::kDowngradeRefused, MessageIcon::Stop};
const Message kCommunication{texts::kCommunicationError, MessageIcon::Exclamation};
const Message kUnsuccessful{texts::kUnsuccessful, MessageIcon::Exclamation};
const Message kRepairCancelled{texts::kRepairCancelled, MessageIcon::Stop};

auto Device(const std::string& version) {
  return [version](LibraryScript& s) { s.applicationInformation = "APV: " + version + "\n\r"; };
}

// Each row gets a fresh fixture, so no script, answer or call record leaks between rows. The local
// subclass exists only because the test base leaves TestBody pure virtual.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Fixture : UpdateWorkflowTest {
      void TestBody() override {}
    } f;
    f.WritePackage(c.newVersion, c.limit);
    // An empty std::function means the library's default script is used unchanged.
    if (c.script) f.m_library.Edit(c.script);
    f.m_frontEnd.answers = c.answers;
    f.RunUpdate();
    EXPECT_EQ(f.m_frontEnd.QuestionIds(), c.questions);
    EXPECT_EQ(f.m_frontEnd.messages, c.messages);
    EXPECT_EQ(FlashCallsOf(f.m_library), c.flashCalls);
    EXPECT_EQ(f.m_workflow->Outcome(), c.outcome);
    ExpectNoFlashBeforeLastQuestion(f.m_library.Timeline());
    // Rows run with default settings, which must yield port 1 and type 6; the settings test shows
    // {3, 7} giving "3 7".
    ExpectPortAndType(f.m_library.Timeline(), "1 6");
  }
}

TEST_F(UpdateWorkflowTest, NormalPathQuestionsJobsAndResults) {
  const auto v = UpdateDialog::Versions;
  const auto keep = UpdateDialog::KeepConfig;
  RunCases({
      {"Yes keeps the configuration: firmware only",
       {},
       {},
       {133, 144},
       {kComplete},
       {"DownloadMOT"},
       UpdateOutcome::Complete},
      {"No replaces it: configuration, then firmware",
       {},
       {{keep, kKeepConfigNo}},
       {133, 144},
       {kComplete},
       {"DownloadCFbyUpdater", "RepairMOT"},
       UpdateOutcome::Complete},
      {"Cancel in the keep-configuration dialog",
       {},
       {{keep, kKeepConfigCancel}},
       {133, 144},
       {},
       {},
       UpdateOutcome::Cancelled},
      {"Cancel in the versions dialog", {}, {{v, kResultCancel}}, {133}, {}, {}, UpdateOutcome::Cancelled},
      {"battery 1, no error: battery message",
       [](LibraryScript& s) { s.batteryLevels = {1}; },
       {},
       {},
       {kBatteryLow},
       {},
       UpdateOutcome::Refused},
      {"battery 1 after an error: did-not-respond message",
       [](LibraryScript& s) {
         // The battery level alone is the same as in the previous row; the recorded error is what
         // switches the message from battery to no-response.
         s.batteryLevels = {1};
         s.lastError = "Error 0030: No answer from RC device.";
       },
       {},
       {},
       {kNoResponse},
       {},
       UpdateOutcome::Refused},
      {"battery query failed",
       [](LibraryScript& s) {
         // A negative level stands for a failed query; with an error recorded it is reported as no
         // response, not as a low battery.
         s.batteryLevels = {-1};
         s.lastError = "Error 0010";
       },
       {},
       {},
       {kNoResponse},
       {},
       UpdateOutcome::Refused},
      {"battery 2 passes",
       [](LibraryScript& s) { s.batteryLevels = {2}; },
       {},
       {133, 144},
       {kComplete},
       {"DownloadMOT"},
       UpdateOutcome::Complete},
      {"battery low at the second check: nothing written",
       [](LibraryScript& s) {
         // Levels are consumed one per GetBatteryLevel call. The first check, before the
         // questions, sees 3 and passes; the second, after the answers and before any write, sees
         // 1 and refuses, so the questions are asked but nothing is flashed.
         s.batteryLevels = {3, 1};
       },
       {},
       {133, 144},
       {kBatteryLow},
       {},
       UpdateOutcome::Refused},
      {"no entry names the product",
       [](LibraryScript& s) { s.productInformation = "PID: Corvo\n\r"; },
       {},
       {130},
       {},
       {},
       UpdateOutcome::Refused},
      {"job fails",
       [](LibraryScript& s) { s.results["DownloadMOT"] = false; },
       {},
       {133, 144},
       {kCommunication},
       {"DownloadMOT"},
       UpdateOutcome::Failed},
      {"configuration fails: firmware skipped",
       [](LibraryScript& s) { s.results["DownloadCFbyUpdater"] = false; },
       {{keep, kKeepConfigNo}},
       {133, 144},
       {kCommunication},
       {"DownloadCFbyUpdater"},
       UpdateOutcome::Failed},
      {"start-up report NOK",
       [](LibraryScript& s) { s.startUpMessage = "Device Started - NOK\n\r"; },
       {},
       {133, 144},
       {kUnsuccessful},
       {"DownloadMOT"},
       UpdateOutcome::Failed},
      {"no start-up report",
       [](LibraryScript& s) { s.startUpMessage.reset(); },
       {},
       {133, 144},
       {kUnsuccessful},
       {"DownloadMOT"},
       UpdateOutcome::Failed},
      {"start-up report among other text",
       [](LibraryScript& s) { s.startUpMessage = "BOOT v3\n\rDevice Started - OK\n\r"; },
       {},
       {133, 144},
       {kComplete},
       {"DownloadMOT"},
       UpdateOutcome::Complete},
  });
}

TEST_F(UpdateWorkflowTest, VersionLimitAndDowngradeRules) {
  const auto down = UpdateDialog::Downgrade;
  const auto complete = UpdateOutcome::Complete;
  // n is the package's firmware version, l its limit, and d the version the remote reports. A Case
  // built here never answers the keep-configuration dialog unless answers says so.
  auto limitCase = [](std::string name, std::string n, std::string l, std::string d,
                      std::vector<int> questions, std::vector<Message> messages, UpdateOutcome outcome,
                      std::map<UpdateDialog, int> answers = {}) {
    // Positional aggregate order: name, script, answers, questions, messages, flashCalls (left
    // empty), outcome, newVersion, limit.
    Case c{std::move(name), Device(d),    std::move(answers), std::move(questions), std::move(messages), {},
           outcome,         std::move(n), std::move(l)};
    // Only completed rows write, and with the default keep-configuration answer that is the
    // firmware download alone.
    if (outcome == UpdateOutcome::Complete) c.flashCalls = {"DownloadMOT"};
    return c;
  };
  // Rows cover each ordering of package, remote and limit. The last row shows that a limit text
  // with no readable version compares as all zeros rather than disabling the limit.
  RunCases({
      limitCase("NO LIMIT, older package: downgrade question", "App. 2.4.0.0", "NO LIMIT", "App. 2.5.0.0",
                {133, 142, 144}, {kComplete}, complete),
      limitCase("NO LIMIT, downgrade cancelled", "App. 2.4.0.0", "NO LIMIT", "App. 2.5.0.0", {133, 142}, {},
                UpdateOutcome::Cancelled, {{down, kResultCancel}}),
      limitCase("NO LIMIT, newer package", "App. 2.6.0.0", "NO LIMIT", "App. 2.5.0.0", {133, 144},
                {kComplete}, complete),
      limitCase("same version: no downgrade question", "App. 2.5.0.0", "NO LIMIT", "App. 2.5.0.0", {133, 144},
                {kComplete}, complete),
      limitCase("newer than the limit, older than the remote: refused", "App. 2.6.0.0", "App. 2.5.0.0",
                "App. 2.7.0.0", {133}, {kRefused}, UpdateOutcome::Refused),
      limitCase("newer than the limit, not older than the remote", "App. 2.6.0.0", "App. 2.5.0.0",
                "App. 2.6.0.0", {133, 144}, {kComplete}, complete),
      limitCase("limit equal to package and remote: refused", "App. 2.5.0.0", "App. 2.5.0.0", "App. 2.5.0.0",
                {133}, {kRefused}, UpdateOutcome::Refused),
      limitCase("at the limit, remote above it: refused", "App. 2.5.0.0", "App. 2.5.0.0", "App. 2.6.1.0",
                {133}, {kRefused}, UpdateOutcome::Refused),
      limitCase("below the limit, remote between: downgrade question", "App. 2.4.0.0", "App. 2.5.0.0",
                "App. 2.4.5.0", {133, 142, 144}, {kComplete}, complete),
      limitCase("below the limit, remote older", "App. 2.4.0.0", "App. 2.5.0.0", "App. 2.3.0.0", {133, 144},
                {kComplete}, complete),
      limitCase("\"no limit\" is a limit like any other text (all zeros): refused", "App. 2.4.0.0",
                "no limit", "App. 2.5.0.0", {133}, {kRefused}, UpdateOutcome::Refused),
  });
}

TEST_F(UpdateWorkflowTest, VersionsDialogShowsBothVersions) {
  WritePackage("App. 2.6.0.0");
  // The padding around the version is absent from the expected line below, so the reported version
  // is trimmed.
  m_library.Edit(Device("  App. 2.5.10.1  "));
  RunUpdate();
  ASSERT_FALSE(m_frontEnd.questions.empty());
  const UpdateQuestion& versions = m_frontEnd.questions.front();
  EXPECT_EQ(versions.dialog, UpdateDialog::Versions);
  EXPECT_EQ(versions.currentVersionLine, "Application:\t\tVersion App. 2.5.10.1");
  EXPECT_EQ(versions.newVersionLine, "Application:\t\tVersion App. 2.6.0.0");
  // The package entry carries two words but only the first is reported as the product name.
  EXPECT_EQ(m_workflow->ProductName(), "Pellam");
  EXPECT_EQ(m_workflow->BootInfo(), "BOV: Boot 1.2\n\r");
  EXPECT_EQ(m_workflow->ConfigInfo(), "CFI: 3.0\n\r");
}

// A remote whose version can't be read counts as all zeros: the package is
// newer, so no downgrade question, and a limit above zero lets it through.
TEST_F(UpdateWorkflowTest, UnreadableDeviceVersionIsNotAcquired) {
  // The package version 2.4 is below the 2.5 limit, so the all-zeros remote version is the one
  // under test.
  WritePackage("App. 2.4.0.0", "App. 2.5.0.0");
  // Resetting the optionals makes those queries give no answer rather than an empty text.
  m_library.Edit([](LibraryScript& s) {
    s.applicationInformation.reset();
    s.cfInformation.reset();
  });
  RunUpdate();
  EXPECT_EQ(m_frontEnd.QuestionIds(), (std::vector<int>{133, 144}));
  EXPECT_EQ(m_frontEnd.questions.front().currentVersionLine, "Application:\t\tVersion Not acquired");
  EXPECT_EQ(m_workflow->ConfigInfo(), "Not acquired");
  EXPECT_EQ(m_workflow->Outcome(), UpdateOutcome::Complete);
}

TEST_F(UpdateWorkflowTest, NormalJobWritesThePackageFilesAndReportsThroughTheTimer) {
  WritePackage();
  m_frontEnd.answers[UpdateDialog::KeepConfig] = kKeepConfigNo;
  RunUpdate();
  // The battery is checked twice, once before the questions and once after reading application and
  // configuration information. Configuration goes before firmware, and the start-up wait comes
  // last.
  EXPECT_EQ(m_library.CallNames(),
            (std::vector<std::string>{"GetBootInformation", "GetProductInformation", "GetBatteryLevel",
                                      "GetApplicationInformation", "GetCFinformation", "GetBatteryLevel",
                                      "DownloadCFbyUpdater", "RepairMOT", "WaitForMessage"}));
  const auto files = m_library.FilesGiven();
  EXPECT_EQ(files.at("DownloadCFbyUpdater"), kConfig);
  EXPECT_EQ(files.at("RepairMOT"), kFirmware);
  // One timer of 1000 ms on the normal path; the repair path starts 500 ms instead.
  EXPECT_EQ(m_frontEnd.timers, (std::vector<unsigned>{1000}));
  // Disabled when the worker starts and enabled again once the update is reported.
  EXPECT_EQ(m_frontEnd.buttons, (std::vector<bool>{false, true}));
  const std::vector<std::string> timeline = m_library.Timeline();
  EXPECT_NE(std::find(timeline.begin(), timeline.end(), "call WaitForMessage 1 6 25000"), timeline.end());
  // Before the start-up wait: the waiting line with the progress at 0.
  bool waitingShown = false;
  // Any display counts, since later ticks overwrite the last one.
  for (const UpdateDisplay& d : m_frontEnd.displays) {
    waitingShown = waitingShown || (d.jobLine == texts::kWaitingForStartUp && d.progress == 0);
  }
  EXPECT_TRUE(waitingShown);
}

TEST_F(UpdateWorkflowTest, PortAndTypeComeFromTheSettings) {
  WritePackage();
  // Fields are port, type and package path; the empty path is replaced by the fixture's in
  // Workflow.
  RunUpdate({3, 7, {}});
  ExpectPortAndType(m_library.Timeline(), "3 7");
  EXPECT_EQ(m_workflow->Outcome(), UpdateOutcome::Complete);
}

// Clearing the first boot query's answer sends every row down the repair path; with() adds one
// more edit on top of that.
TEST_F(UpdateWorkflowTest, RepairPathRows) {
  const auto noVersion = UpdateDialog::NoVersion;
  // The remote stays silent for the first boot query, and the workflow then asks the boot loader.
  auto noAnswer = [](LibraryScript& s) { s.bootInformation.reset(); };
  auto with = [noAnswer](std::function<void(LibraryScript&)> more) {
    return [noAnswer, more](LibraryScript& s) {
      noAnswer(s);
      more(s);
    };
  };
  const std::vector<std::string> job4 = {"RebootUsingBoot", "RepairCF", "RepairMOT"};
  RunCases({
      {"remote silent, boot loader answers: job 4",
       noAnswer,
       {},
       {141},
       {kComplete},
       job4,
       UpdateOutcome::Complete},
      {"product information unreadable: repair path too",
       [](LibraryScript& s) { s.productInformation.reset(); },
       {},
       {141},
       {kComplete},
       job4,
       UpdateOutcome::Complete},
      {"Cancel in the no-version dialog",
       noAnswer,
       {{noVersion, kResultCancel}},
       {141},
       {},
       {},
       UpdateOutcome::Cancelled},
      {"boot loader's product not in the package",
       with([](LibraryScript& s) { s.bootFromBoot = "ProductID: Corvo , BootVersion: 3"; }),
       {},
       {141, 130},
       {},
       {},
       UpdateOutcome::Refused},
      {"no product name in the boot loader's text",
       with([](LibraryScript& s) { s.bootFromBoot = "ProductID: Pellam"; }),
       {},
       {141, 130},
       {},
       {},
       UpdateOutcome::Refused},
      {"boot loader never answers: no job 4",
       with([](LibraryScript& s) { s.bootFromBoot.reset(); }),
       {},
       {141},
       {kCommunication},
       {},
       UpdateOutcome::Failed},
      {"reboot fails: the repairs are skipped",
       with([](LibraryScript& s) { s.results["RebootUsingBoot"] = false; }),
       {},
       {141},
       {kCommunication},
       {"RebootUsingBoot"},
       UpdateOutcome::Failed},
      {"configuration repair fails: firmware skipped",
       with([](LibraryScript& s) { s.results["RepairCF"] = false; }),
       {},
       {141},
       {kCommunication},
       {"RebootUsingBoot", "RepairCF"},
       UpdateOutcome::Failed},
      {"firmware repair fails",
       with([](LibraryScript& s) { s.results["RepairMOT"] = false; }),
       {},
       {141},
       {kCommunication},
       job4,
       UpdateOutcome::Failed},
  });
}

// The boot loader's answer names the second product, so the repair must take that product's
// entries rather than the first's.
TEST_F(UpdateWorkflowTest, RepairSelectsTheBootLoadersProduct) {
  WritePackage();
  m_library.Edit([](LibraryScript& s) {
    s.bootInformation.reset();
    s.bootFromBoot = "ProductID: Salmo , BootVersion: 12";
  });
  RunUpdate();
  EXPECT_EQ(m_workflow->BootProductName(), "Salmo");
  EXPECT_EQ(m_library.CallNames(),
            (std::vector<std::string>{"GetBootInformation", "GetBootInformationFromBOOT", "RebootUsingBoot",
                                      "RepairCF", "RepairMOT", "WaitForMessage"}));
  const auto files = m_library.FilesGiven();
  EXPECT_EQ(files.at("RepairCF"), "salmo config");
  EXPECT_EQ(files.at("RepairMOT"), kSalmoFirmware);
  // Repair path interval; the reset-button dialog is never shown because the held-free boot query
  // answers immediately.
  EXPECT_EQ(m_frontEnd.timers, (std::vector<unsigned>{500}));
  // Caught at once: no reset-button dialog.
  EXPECT_TRUE(m_frontEnd.resetResults.empty());
}

TEST_F(UpdateWorkflowTest, ResetButtonDialogClosesWhenTheBootLoaderAnswers) {
  WritePackage();
  m_library.Edit([](LibraryScript& s) { s.bootInformation.reset(); });
  // The held call blocks the worker inside the library until Release, which keeps the reset-button
  // dialog up.
  m_library.Hold("GetBootInformationFromBOOT");
  // The user presses the reset button once the dialog asks for it.
  m_frontEnd.onResetShown = [this] { m_library.Release("GetBootInformationFromBOOT"); };
  RunUpdate();
  EXPECT_EQ(m_frontEnd.resetResults, (std::vector<int>{kResultOk}));
  EXPECT_EQ(FlashCallsOf(m_library), (std::vector<std::string>{"RebootUsingBoot", "RepairCF", "RepairMOT"}));
  EXPECT_EQ(m_workflow->Outcome(), UpdateOutcome::Complete);
  ExpectNoFlashBeforeLastQuestion(m_library.Timeline());
}

TEST_F(UpdateWorkflowTest, ResetButtonDialogEndedByAFailedCatchLeadsToNoRepair) {
  WritePackage();
  m_library.Edit([](LibraryScript& s) { s.bootInformation.reset(); });
  m_library.Hold("GetBootInformationFromBOOT");
  m_frontEnd.onResetShown = [this] {
    // The answer is removed before release, so the call returns empty: the dialog still ends with
    // Ok, but the catch failed and nothing is written.
    m_library.Edit([](LibraryScript& s) { s.bootFromBoot.reset(); });
    m_library.Release("GetBootInformationFromBOOT");
  };
  RunUpdate();
  EXPECT_EQ(m_frontEnd.resetResults, (std::vector<int>{kResultOk}));
  EXPECT_EQ(m_frontEnd.messages, (std::vector<Message>{kCommunication}));
  EXPECT_TRUE(FlashCallsOf(m_library).empty());
}

// No ticking here: OnStart itself returns once the dialog is cancelled, with the outcome set and
// the main window closed.
TEST_F(UpdateWorkflowTest, CancelledResetButtonDialogEndsTheProgram) {
  WritePackage();
  m_library.Edit([](LibraryScript& s) { s.bootInformation.reset(); });
  m_library.Hold("GetBootInformationFromBOOT");
  m_frontEnd.cancelResetDialog = true;
  CUpdateWorkflow& workflow = Workflow();
  workflow.OnStart();
  EXPECT_EQ(m_frontEnd.messages, (std::vector<Message>{kRepairCancelled}));
  EXPECT_TRUE(m_frontEnd.mainWindowClosed);
  EXPECT_EQ(workflow.Outcome(), UpdateOutcome::Cancelled);
  EXPECT_FALSE(workflow.IsRunning());
  // The catch is still waiting for the boot loader; nothing starts meanwhile.
  EXPECT_TRUE(workflow.HasBusyWorker());
  // A second start while the earlier call is still held must not begin a new update; the boot
  // query count stays at 1.
  workflow.OnStart();
  const std::vector<std::string> calls = m_library.CallNames();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetBootInformation"), 1);
  // The boot loader answering later reaches no dialog and writes nothing.
  m_library.Release("GetBootInformationFromBOOT");
  // Destroying the workflow waits for its worker, so the checks after it see every call the
  // released worker made.
  m_workflow.reset();
  EXPECT_TRUE(FlashCallsOf(m_library).empty());
  EXPECT_EQ(m_frontEnd.resetResults, (std::vector<int>{kResultCancel}));
}

// A second repair must not reuse the product name the first one read.
TEST_F(UpdateWorkflowTest, RepairNeedsAProductNameReadThisTime) {
  WritePackage();
  m_library.Edit([](LibraryScript& s) { s.bootInformation.reset(); });
  CUpdateWorkflow& workflow = Workflow();
  workflow.OnStart();
  TickUntilIdle(workflow);
  ASSERT_EQ(workflow.Outcome(), UpdateOutcome::Complete);
  ASSERT_EQ(workflow.BootProductName(), "Pellam");

  // Without the part after the product id the boot loader's text yields no product name, so the
  // second run must refuse even though the first one read a name.
  m_library.Edit([](LibraryScript& s) { s.bootFromBoot = "ProductID: Pellam"; });
  workflow.OnStart();
  TickUntilIdle(workflow);
  EXPECT_EQ(workflow.Outcome(), UpdateOutcome::Refused);
  EXPECT_EQ(m_frontEnd.QuestionIds(), (std::vector<int>{141, 141, 130}));
  // All three flash calls come from the first run; the refused run adds none.
  EXPECT_EQ(FlashCallsOf(m_library).size(), 3u);
}

// Holding each job freezes the worker inside it, so a tick shows that step's job line, step text
// and progress.
TEST_F(UpdateWorkflowTest, TimerShowsJobLineProgressAndStep) {
  WritePackage();
  m_frontEnd.answers[UpdateDialog::KeepConfig] = kKeepConfigNo;
  m_library.Hold("DownloadCFbyUpdater");
  m_library.Hold("RepairMOT");
  CUpdateWorkflow& workflow = Workflow();
  workflow.OnStart();
  ASSERT_TRUE(workflow.IsRunning());

  // Waiting until the call is entered ensures the tick sees the job running rather than the state
  // before it.
  ASSERT_TRUE(m_library.WaitUntilEntered("DownloadCFbyUpdater"));
  m_library.Edit([](LibraryScript& s) {
    s.jobName = "Clearing target";
    s.progress = 7;
  });
  workflow.OnTimer();
  // "target" in the job name is shown as "remote", and a colon is appended.
  EXPECT_EQ(m_frontEnd.displays.back(), (UpdateDisplay{"Clearing remote:", texts::kStepConfig, 7}));

  m_library.Release("DownloadCFbyUpdater");
  ASSERT_TRUE(m_library.WaitUntilEntered("RepairMOT"));
  m_library.Edit([](LibraryScript& s) {
    s.jobName = "Programming target";
    s.progress = 42;
  });
  workflow.OnTimer();
  EXPECT_EQ(m_frontEnd.displays.back(), (UpdateDisplay{"Programming remote:", texts::kStepFirmware, 42}));
  // Start is disabled while the worker runs.
  workflow.OnStart();
  const std::vector<std::string> calls = m_library.CallNames();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetBootInformation"), 1);

  // Cleared before release so the final display after the report is blank.
  m_library.Edit([](LibraryScript& s) {
    s.jobName.clear();
    s.progress = 0;
  });
  m_library.Release("RepairMOT");
  TickUntilIdle(workflow);
  // After the report: no worker, so no step.
  EXPECT_EQ(m_frontEnd.displays.back(), (UpdateDisplay{"", "", 0}));
}

// Lower-case "target" is replaced everywhere it occurs, including inside a word, while "Target" is
// kept. An empty name gets no colon.
TEST_F(UpdateWorkflowTest, JobLineFromTheJobName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Programming target", "Programming remote:"},
      {"", ""},
      {"Checksum", "Checksum:"},
      {"target to target", "remote to remote:"},
      {"targettarget", "remoteremote:"},
      {"Target", "Target:"},
  };
  WritePackage();
  CUpdateWorkflow& workflow = Workflow();
  // The workflow is never started, so ticks still display but the step text stays empty.
  for (const auto& [name, line] : cases) {
    m_library.Edit([&](LibraryScript& s) {
      s.jobName = name;
      // 250 is above the bar's range and is shown as 100.
      s.progress = 250;
    });
    workflow.OnTimer();
    EXPECT_EQ(m_frontEnd.displays.back(), (UpdateDisplay{line, "", 100})) << name;
  }
}

// The first End wins and a handler sees it at most once. A subscription object unsubscribes when
// destroyed. Subscribing after End runs the handler at once with the stored result.
TEST(DialogEnderTest, HandlerRunsOnceAndNeverAfterTheSubscriptionEnds) {
  CDialogEnder ender;
  std::vector<int> seen;
  {
    const auto subscription = ender.OnEnd([&](int result) { seen.push_back(result); });
    ender.End(1);
    // The later End is ignored; Result keeps 1.
    ender.End(2);
  }
  EXPECT_EQ(seen, (std::vector<int>{1}));
  EXPECT_EQ(ender.Result(), 1);

  CDialogEnder late;
  {
    // The subscription ends at the closing brace, so the End below reaches no handler and seen
    // stays unchanged.
    const auto subscription = late.OnEnd([&](int result) { seen.push_back(result + 10); });
  }
  late.End(1);
  EXPECT_EQ(seen, (std::vector<int>{1}));

  // Ended before anyone subscribed: the handler runs at once.
  CDialogEnder early;
  early.End(1);
  // Runs at once with the stored 1, adding 21.
  const auto subscription = early.OnEnd([&](int result) { seen.push_back(result + 20); });
  EXPECT_EQ(seen, (std::vector<int>{1, 21}));
}

}  // namespace
