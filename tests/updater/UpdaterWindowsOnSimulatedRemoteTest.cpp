// The updater's windows, offscreen, clicked through as a user would against
// the real library and the simulated remote on its own USB driver (device
// type 6), with an updater built by flashkeel-pack: the normal path to its
// final message, the keep-configuration answers, the abort question while
// the remote is being written, the reset-button dialog that closes by itself
// when the boot loader answers, and the job line and progress bar following
// the library.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "CModalDriver.h"
#include "CObservedLibrary.h"
#include "SimulatedRemoteUpdate.h"
#include "SimulatedUsbRemote.h"
#include "WindowsTestSupport.h"
#include "updater/package/CUpdatePackage.h"
#include "updater/qt/CKeepConfigDlg.h"
#include "updater/qt/CUpdaterDlg.h"

namespace {

using namespace simupdate;
using namespace windows_test;
using qor::sim::CBehaviour;
using qor::sim::CRemoteProfile;
using qor::sim::RemoteProgram;

class UpdaterWindowsOnSimulatedRemote : public ::testing::Test {
 protected:
  // The remote, the updater's package and the main window, shown.
  CUpdaterDlg& Prepare(CRemoteProfile profile) {
    // The boot loader answers late enough for the window's timer to see
    // the programming go on for a few of its ticks.
    profile.behaviour.boot.answerDelayMs = 40;
    m_contents.firmware = FirmwareImage("App. 2.6.0.0", 256 * 1024);
    m_updater = BuildUpdater(m_dir, m_contents);
    m_sim = std::make_unique<SimulatedUsbRemote>(SimulatedUsbRemote::Kind::kPipe, profile);
    m_initialConfiguration = m_sim->remote.ReadFlash(kConfigAt, 0x10000);
    m_window = std::make_unique<CUpdaterDlg>(m_library, m_package, UpdateSettings{1, 6, m_updater});
    m_window->show();
    m_driver.Clear();
    return *m_window;
  }

  void TearDown() override {
    // The window waits for a worker still inside a library call.
    m_window.reset();
    m_sim.reset();
  }

  template <typename T>
  T& Control(const char* name) {
    T* control = m_window->findChild<T*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  QPushButton& Start() { return Control<QPushButton>("control1000"); }
  QPushButton& Exit() { return Control<QPushButton>("control2"); }

  // Until the update has been reported and every dialog expected answered;
  // the test's bound is the library's, which is long.
  bool WaitForTheEnd() {
    return WaitFor([&] { return !m_window->Workflow().IsRunning() && m_driver.Done(); }, 120000);
  }

  bool HoldsFirmware() const {
    return m_sim->remote.ReadFlash(kFirmwareAt, m_contents.firmware.size()) == m_contents.firmware;
  }
  bool HoldsConfiguration() const {
    return m_sim->remote.ReadFlash(kConfigAt, m_contents.configuration.size()) ==
           MarkedValid(m_contents.configuration);
  }
  bool ConfigurationAsBefore() const {
    return m_sim->remote.ReadFlash(kConfigAt, 0x10000) == m_initialConfiguration;
  }
  QString Unexpected() const { return m_driver.unexpected.join(", "); }
  // Every dialog seen, with its texts: what a failure needs to be understood.
  std::string Seen() const {
    QStringList all;
    for (const CModalDriver::Seen& seen : m_driver.seen) all << seen.name + ": " + seen.texts.join(" | ");
    return all.join("\n").toStdString();
  }

  ScratchDir m_dir;
  PackageContents m_contents;
  std::string m_updater;
  std::unique_ptr<SimulatedUsbRemote> m_sim;
  Bytes m_initialConfiguration;
  CObservedLibrary m_library;
  CUpdatePackage m_package;
  CModalDriver m_driver;
  std::unique_ptr<CUpdaterDlg> m_window;
};

// Start, Proceed, Yes: the firmware goes in while the job line and the
// progress bar follow the library, and the remote restarts with it.
TEST_F(UpdaterWindowsOnSimulatedRemote, NormalPathRunsToFirmwareUpdateComplete) {
  CUpdaterDlg& window = Prepare(RemoteProfile());
  QLabel& job = Control<QLabel>("control1003");
  QLabel& status = Control<QLabel>("control1005");
  QProgressBar& progress = Control<QProgressBar>("control1008");
  // What the window showed on the way, as painted: the job line and the bar
  // together (the bar repaints itself on a change), and each control's own
  // last painting.
  std::vector<std::pair<QString, int>> shown;
  QStringList steps;
  QString jobPainted;
  int progressPainted = -1;
  CPaintWatch watch([&](QObject& control) {
    if (shown.empty() || shown.back() != std::make_pair(job.text(), progress.value())) {
      shown.emplace_back(job.text(), progress.value());
    }
    if (&control == &job) jobPainted = job.text();
    if (&control == &progress) progressPainted = progress.value();
    if (&control == &status && !status.text().isEmpty() && !steps.contains(status.text()))
      steps << status.text();
  });
  for (QWidget* control : std::initializer_list<QWidget*>{&job, &status, &progress}) watch.Watch(*control);
  // The start-up wait blocks the window: what it shows must be on the
  // screen before. (Set before the worker runs, which calls it too.)
  std::pair<QString, int> shownAtTheWait;
  m_library.before = [&](const std::string& call) {
    if (call == "WaitForMessage") shownAtTheWait = {jobPainted, progressPainted};
  };
  std::uint64_t flashWorkAtQuestions = 0;
  const auto noteFlash = [&](QDialog&) { flashWorkAtQuestions += FlashWork(m_sim->remote); };
  m_driver.Expect("CVersionsDlg", CModalDriver::Then(CModalDriver::Click("Proceed"), noteFlash));
  m_driver.Expect("CKeepConfigDlg", CModalDriver::Then(CModalDriver::Click("Yes"), noteFlash));
  m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
  QTest::mouseClick(&Start(), Qt::LeftButton);
  ASSERT_TRUE(window.Workflow().IsRunning());
  EXPECT_FALSE(Start().isEnabled());
  EXPECT_FALSE(Exit().isEnabled());
  EXPECT_EQ(window.TimerIntervalMs(), ScaledMs(1000));

  ASSERT_TRUE(WaitForTheEnd());

  EXPECT_EQ(window.Workflow().Outcome(), UpdateOutcome::Complete) << Seen();
  EXPECT_TRUE(Start().isEnabled());
  EXPECT_TRUE(Exit().isEnabled());
  EXPECT_EQ(flashWorkAtQuestions, 0u) << "the flash is written only after the last question";
  EXPECT_TRUE(HoldsFirmware());
  EXPECT_TRUE(ConfigurationAsBefore());
  EXPECT_EQ(m_sim->remote.Program(), RemoteProgram::kApplication);

  ASSERT_EQ(m_driver.seen.size(), 3u);
  EXPECT_TRUE(m_driver.unexpected.isEmpty()) << Unexpected().toStdString();
  EXPECT_EQ(m_driver.seen[0].texts.mid(1, 1), QStringList{"Application:\t\tVersion App. 2.5.10.1"});
  EXPECT_EQ(m_driver.seen[0].texts.mid(3, 1), QStringList{"Application:\t\tVersion App. 2.6.0.0"});
  const CModalDriver::Seen& message = m_driver.seen[2];
  EXPECT_EQ(message.texts, QStringList{"Firmware update complete."});
  EXPECT_EQ(message.icon, QMessageBox::Information);

  EXPECT_EQ(steps, QStringList{"Downloading Firmware."});
  // The library names a job as it queues it and resets the progress when
  // the job starts: the first tick of a job may still show the previous
  // job's progress. From the second on, the programming's only grows.
  int programming = 0;
  int last = 0;
  for (const auto& [line, value] : shown) {
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 100);
    EXPECT_EQ(line.indexOf("target"), -1) << line.toStdString();
    if (line != "Programming remote:") {
      programming = 0;
      continue;
    }
    if (++programming > 2) {
      EXPECT_GE(value, last) << ::testing::PrintToString(shown);
    }
    last = value;
  }
  const auto seen = std::count_if(shown.begin(), shown.end(),
                                  [](const auto& s) { return s.first == "Programming remote:"; });
  EXPECT_GE(seen, 2) << "the programming was seen going on";
  EXPECT_GT(std::max_element(shown.begin(), shown.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; })
                ->second,
            0);
  EXPECT_EQ(shownAtTheWait, std::make_pair(QString("Waiting for touchscreen remote to start-up"), 0))
      << "painted before the start-up wait, with the bar reset";
}

// Yes writes the firmware alone, No the default configuration and then the
// firmware, Esc nothing; the dialog's field holds 1, 2 and 0.
TEST_F(UpdaterWindowsOnSimulatedRemote, KeepConfigurationAnswersChooseWhatIsWritten) {
  struct Case {
    const char* name;
    CModalDriver::Action answer;
    int field;
    UpdateOutcome outcome;
    bool firmware;
    bool configuration;
  };
  const std::vector<Case> cases = {
      {"Yes", CModalDriver::Click("Yes"), kKeepConfigYes, UpdateOutcome::Complete, true, false},
      {"No", CModalDriver::Click("No"), kKeepConfigNo, UpdateOutcome::Complete, true, true},
      {"Esc", CModalDriver::Key(Qt::Key_Escape), kKeepConfigCancel, UpdateOutcome::Cancelled, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(RemoteProfile());
    int field = -1;
    m_driver.Expect("CVersionsDlg", CModalDriver::Click("Proceed"));
    m_driver.Expect("CKeepConfigDlg", CModalDriver::Then(c.answer, [&](QDialog& dialog) {
                      field = static_cast<CKeepConfigDlg&>(dialog).m_result;
                    }));
    if (c.firmware) m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
    QTest::mouseClick(&Start(), Qt::LeftButton);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(m_window->Workflow().Outcome(), c.outcome) << Seen();
    EXPECT_EQ(HoldsFirmware(), c.firmware);
    EXPECT_EQ(HoldsConfiguration(), c.configuration);
    EXPECT_EQ(ConfigurationAsBefore(), !c.configuration);
    if (!c.firmware) {
      EXPECT_EQ(FlashWork(m_sim->remote), 0u);
    }
    EXPECT_TRUE(m_driver.unexpected.isEmpty()) << Unexpected().toStdString();
    TearDown();
  }
}

// While the remote is being written: "Continue Download" keeps the window
// and the update, "Abort Download" closes the window with the worker still
// inside its library call.
TEST_F(UpdaterWindowsOnSimulatedRemote, AbortDialogWhileTheRemoteIsWritten) {
  CUpdaterDlg& window = Prepare(RemoteProfile());
  m_driver.Expect("CVersionsDlg", CModalDriver::Click("Proceed"));
  m_driver.Expect("CKeepConfigDlg", CModalDriver::Click("Yes"));
  QTest::mouseClick(&Start(), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return FlashWork(m_sim->remote) > 0; }, 60000)) << "the flash work began";

  m_driver.Expect("CAbortDlg", CModalDriver::Click("Continue Download"));
  window.close();
  EXPECT_TRUE(m_driver.Done());
  EXPECT_TRUE(window.isVisible()) << "Continue Download keeps the window";
  EXPECT_TRUE(window.Workflow().IsRunning()) << "and the update";
  const std::uint64_t before = FlashWork(m_sim->remote);
  EXPECT_TRUE(WaitFor([&] { return FlashWork(m_sim->remote) > before; })) << "which goes on";

  m_driver.Expect("CAbortDlg", CModalDriver::Click("Abort Download"));
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(m_driver.Done());
  EXPECT_FALSE(window.isVisible()) << "Abort Download closes the window";
  EXPECT_TRUE(window.Workflow().HasBusyWorker()) << "with the worker still inside its library call";
  ASSERT_EQ(m_driver.seen.size(), 4u);
  const QStringList abortTexts{Q(TextsOf(UpdateDialog::Abort).texts[0])};
  EXPECT_EQ(m_driver.seen[2].texts, abortTexts);
  EXPECT_EQ(m_driver.seen[3].texts, abortTexts);
  EXPECT_TRUE(m_driver.unexpected.isEmpty()) << Unexpected().toStdString();
}

// The repair path: the application hangs on firmware that lost bits; once
// the reset-button dialog is up the user presses the button, the boot loader
// answers and the dialog closes by itself; configuration and firmware are
// written and the remote restarts.
TEST_F(UpdaterWindowsOnSimulatedRemote, ResetButtonDialogClosesWhenTheBootLoaderAnswers) {
  CRemoteProfile profile = RemoteProfile();
  profile.behaviour.silent = true;
  CUpdaterDlg& window = Prepare(profile);
  m_sim->remote.WriteFlash(kFirmwareAt + 0x100, {0x12, 0x34});
  m_driver.Expect("CNoVersionDlg", CModalDriver::Click("Proceed"));
  bool stillShown = false;
  m_driver.Expect("CResetButtonDlg", [&](QDialog& dialog) {
    EXPECT_EQ(FlashWork(m_sim->remote), 0u);
    // The remote's hand: the button pressed; nobody touches the dialog.
    CBehaviour b = m_sim->remote.Behaviour();
    b.silent = false;
    m_sim->remote.SetBehaviour(b);
    m_sim->remote.PressReset();
    stillShown = dialog.isVisible();
  });
  m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
  QTest::mouseClick(&Start(), Qt::LeftButton);
  ASSERT_TRUE(WaitForTheEnd());

  EXPECT_TRUE(stillShown);
  EXPECT_EQ(window.Workflow().Outcome(), UpdateOutcome::Complete) << Seen();
  EXPECT_EQ(window.TimerIntervalMs(), ScaledMs(500));
  ASSERT_EQ(m_driver.seen.size(), 3u);
  EXPECT_EQ(m_driver.seen[1].name, "CResetButtonDlg");
  EXPECT_EQ(m_driver.seen[2].texts, QStringList{texts::kComplete});
  EXPECT_TRUE(m_driver.unexpected.isEmpty()) << Unexpected().toStdString();
  EXPECT_TRUE(HoldsConfiguration());
  EXPECT_TRUE(HoldsFirmware());
  EXPECT_EQ(m_sim->remote.Program(), RemoteProgram::kApplication);
}

}  // namespace
