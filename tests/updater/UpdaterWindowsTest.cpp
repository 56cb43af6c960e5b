// The updater's windows, offscreen, clicked through as a user would against
// the scripted library: the main window and what it shows, every dialog's
// texts, buttons and results, the normal path to its final message, the
// abort question while an update runs, the reset-button dialog that closes
// by itself, and the job line and progress bar following the library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <set>
#include <thread>

#include "CModalDriver.h"
#include "CScriptedLibrary.h"
#include "PackageBuilder.h"
#include "ScratchDir.h"
#include "WindowsTestSupport.h"
#include "updater/package/CUpdatePackage.h"
#include "updater/qt/CAboutDlg.h"
#include "updater/qt/CDialogUnits.h"
#include "updater/qt/CKeepConfigDlg.h"
#include "updater/qt/CResetButtonDlg.h"
#include "updater/qt/CUpdaterDlg.h"
#include "updater/workflow/UpdateTexts.h"

namespace {

using namespace windows_test;

const QString kCaption = QString::fromUtf8(texts::kCaption);
// Text of the first package entry. The version dialogs never show it; it is only written into the
// package file.
const std::string kFirmware =
    "S00600004844521B\r\nS214000000000102030405060708090A0B0C0D0E0F86\r\nS9030000FC\r\n";

// Filters the library's recorded calls down to the flashing ones, keeping their order and any
// repeats, because tests compare against ordered vectors. Example: calls
// {GetBootInformationFromBOOT, RebootUsingBoot, RepairCF, RepairMOT} give {RebootUsingBoot,
// RepairCF, RepairMOT}. The result is empty when no path got as far as writing to the remote.
std::vector<std::string> FlashCallsOf(const CScriptedLibrary& library) {
  static const std::set<std::string> flash = {"DownloadMOT", "DownloadCFbyUpdater", "RepairMOT", "RepairCF",
                                              "RebootUsingBoot"};
  std::vector<std::string> calls;
  for (const std::string& name : library.CallNames()) {
    if (flash.count(name)) calls.push_back(name);
  }
  return calls;
}

// Each test gets a fresh scratch directory holding a package file, plus a scripted library, a
// package object and a modal driver. The driver answers modal dialogs from a queue of expectations
// and records what each showed. The window is built only on demand by Window().
class UpdaterWindowsTest : public ::testing::Test {
 protected:
  UpdaterWindowsTest() {
    WriteWholeFile(
        m_packagePath,
        BuildPackage("program image", {RawEntry("Pellam Pellor", 0, "App. 2.6.0.0", "NO LIMIT", kFirmware),
                                       RawEntry("Pellam Pellor", 1, "3.0", "", PatternBytes(300, 7))}));
  }

  ~UpdaterWindowsTest() override {
    // A worker held in a call must be let go before the window waits for it.
    for (const char* name : {"DownloadMOT", "GetBootInformationFromBOOT"}) m_library.Release(name);
    // Reset explicitly right after the releases. Until the releases, any worker blocked in a held
    // call would keep a waiting window from ever finishing.
    m_window.reset();
  }

  // Replaces any earlier window. make_unique builds the new one before the old one is destroyed,
  // so a reference from an earlier call becomes dangling. Showing it makes geometry, visibility
  // and key events behave as on screen.
  CUpdaterDlg& Window() {
    m_window = std::make_unique<CUpdaterDlg>(m_library, m_package, UpdateSettings{1, 6, m_packagePath});
    m_window->show();
    return *m_window;
  }

  template <typename T>
  T& Control(const char* name) {
    // Looks the control up by object name among all the window's descendants. It needs Window() to
    // have been called first.
    T* control = m_window->findChild<T*>(name);
    // Throwing names the missing control in the failure, instead of crashing on a null pointer.
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  QPushButton& Start() { return Control<QPushButton>("control1000"); }
  QPushButton& Exit() { return Control<QPushButton>("control2"); }

  // Start, Proceed in the versions dialog, `keep` in the keep-configuration
  // dialog; returns once the worker runs.
  void StartUpdate(CModalDriver::Action keep) {
    // Expectations are queued before the click, because the click runs each dialog modally and the
    // driver must already know how to answer it. They are consumed in this order: versions dialog,
    // then keep-configuration dialog.
    m_driver.Expect("CVersionsDlg", CModalDriver::Click("Proceed"));
    m_driver.Expect("CKeepConfigDlg", std::move(keep));
    QTest::mouseClick(&Start(), Qt::LeftButton);
  }

  ScratchDir m_dir;
  // Declared after m_dir, so members are initialised in that order and the directory exists when
  // the path is formed.
  std::string m_packagePath = m_dir / "package";
  CScriptedLibrary m_library;
  CUpdatePackage m_package;
  CModalDriver m_driver;
  std::unique_ptr<CUpdaterDlg> m_window;
};

// A fresh window shows its title, icon, introduction, empty status and job lines, and a progress
// bar at 0 of 0..100. Both buttons are enabled, and no timer runs yet.
TEST_F(UpdaterWindowsTest, MainWindowShowsItsControlsEmptyAndIdle) {
  CUpdaterDlg& window = Window();
  EXPECT_EQ(window.windowTitle(), kCaption);
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(
      Control<QLabel>("control1007").text(),
      "You are about to update the firmware of your touchscreen remote.\n\n- Make sure your touchscreen "
      "remote is connected and press start. Don't unplug the USB cable during the firmware update.\n\n- "
      "The firmware update can take several minutes.");
  // Only one group box exists, so the first match is the status group.
  EXPECT_EQ(window.findChild<QGroupBox*>()->title(), "Firmware update status");
  EXPECT_EQ(Control<QLabel>("control1005").text(), "");
  EXPECT_EQ(Control<QLabel>("control1005").alignment(), Qt::AlignCenter);
  EXPECT_EQ(Control<QLabel>("control1005").frameShadow(), QFrame::Sunken);
  EXPECT_EQ(Control<QLabel>("control1003").text(), "");
  QProgressBar& progress = Control<QProgressBar>("control1008");
  EXPECT_EQ(progress.minimum(), 0);
  EXPECT_EQ(progress.maximum(), 100);
  EXPECT_EQ(progress.value(), 0);
  EXPECT_EQ(Start().text(), "Start");
  EXPECT_EQ(Exit().text(), "Exit");
  EXPECT_TRUE(Start().isEnabled());
  EXPECT_TRUE(Exit().isEnabled());
  // Interval 0 means no timer is active. Tests of running updates expect a scaled non-zero
  // interval instead.
  EXPECT_EQ(window.TimerIntervalMs(), 0) << "no timer before the first update";
}

// 229 x 148 dialog units whatever the font, Exit at 138,129 84 x 14, and
// an introduction that fits: a font that needs more lines for it gets a
// taller window, with everything below moved down.
TEST_F(UpdaterWindowsTest, MainWindowKeepsItsProportionsWithAnyFont) {
  // Kept so the application font can be restored after the loop has changed it for every later
  // test.
  const QFont original = QApplication::font();
  for (int pointSize : {6, 9, 14, 20}) {
    SCOPED_TRACE(pointSize);
    QFont font = original;
    font.setPointSize(pointSize);
    QApplication::setFont(font);
    CUpdaterDlg& window = Window();
    // Converts the dialog's design units into pixels for the window's actual font: X for widths, Y
    // for heights.
    const CDialogUnits units(window.font());
    QLabel& intro = Control<QLabel>("control1007");
    const QRect group = window.findChild<QGroupBox*>()->geometry();
    const QRect exit = Exit().geometry();

    // heightForWidth at the label's real width gives the height its wrapped text needs, and that
    // must not exceed the height the label was given.
    EXPECT_LE(intro.heightForWidth(intro.width()), intro.height()) << "the introduction does not fit its box";
    EXPECT_GE(intro.height(), units.Y(48));
    // The amount by which the introduction outgrew its 48-unit design height. Everything below it
    // moves down by this amount. Example: if Y(48) is 78 px and the label is 98 px, extra is 20.
    // The window is then Y(148)+20 tall, and Exit sits 20 px lower than its design rect.
    const int extra = intro.height() - units.Y(48);
    EXPECT_EQ(window.width(), units.X(229));
    EXPECT_EQ(window.height(), units.Y(148) + extra);
    // QRect::bottom() is inclusive (top + height - 1). The pixel gap between the label and the
    // group is therefore group.top - bottom - 1, so the design gap Y(63) - Y(55) appears here with
    // +1.
    EXPECT_EQ(group.top() - intro.geometry().bottom(), units.Y(63) - units.Y(55) + 1) << "the gap stays";
    EXPECT_EQ(exit, units.Rect(138, 129, 84, 14).translated(0, extra));
    // The pixels left below Exit. In design units this is 148 - (129 + 14) = 5, so the bottom
    // margin scales with the font.
    EXPECT_EQ(window.height() - exit.bottom() - 1, units.Y(148) - units.Y(143));
    // No direct child may stick out of the window at any font size.
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      EXPECT_TRUE(window.rect().contains(control->geometry())) << control->objectName().toStdString();
    }
    // Dropped so the next pass builds a fresh window under the next point size.
    m_window.reset();
  }
  QApplication::setFont(original);
}

// Every dialog: its title, texts and buttons as given, and the result each
// button gives; Esc and the close box give the cancel result.
TEST_F(UpdaterWindowsTest, DialogsShowTheirTextsAndGiveEachButtonsResult) {
  CUpdaterDlg& window = Window();
  // One pass per question dialog; the reset-button dialog is covered by its own tests.
  for (UpdateDialog dialog : {UpdateDialog::NotCompatible, UpdateDialog::Versions, UpdateDialog::NoVersion,
                              UpdateDialog::Downgrade, UpdateDialog::KeepConfig, UpdateDialog::Abort}) {
    const DialogTexts& expected = TextsOf(dialog);
    SCOPED_TRACE(static_cast<int>(dialog));
    QStringList texts;
    // The versions dialog interleaves the question's two version lines with its texts: the current
    // version after text 0, the new one after text 1. Example: texts [a, b, c] become [a, current,
    // b, new, c]. Other dialogs show their texts unchanged.
    for (std::size_t i = 0; i < expected.texts.size(); ++i) {
      texts << Q(expected.texts[i]);
      if (dialog == UpdateDialog::Versions && i == 0) texts << "Application:\t\tVersion 2.5.0.0";
      if (dialog == UpdateDialog::Versions && i == 1) texts << "Application:\t\tVersion App. 2.6.0.0";
    }
    QStringList buttons;
    for (const DialogButton& button : expected.buttons) buttons << Q(button.text);
    // The same question goes to every dialog. Only the versions dialog is expected to show its two
    // lines.
    const UpdateQuestion question{dialog, "Application:\t\tVersion 2.5.0.0",
                                  "Application:\t\tVersion App. 2.6.0.0"};

    // Every button, plus Esc and the close box, becomes one answer, and results holds the expected
    // return value at the same index.
    std::vector<std::pair<std::string, CModalDriver::Action>> answers;
    std::vector<int> results;
    for (const DialogButton& button : expected.buttons) {
      answers.emplace_back(button.text, CModalDriver::Click(Q(button.text)));
      results.push_back(button.result);
    }
    answers.emplace_back("Esc", CModalDriver::Key(Qt::Key_Escape));
    results.push_back(expected.cancelResult);
    answers.emplace_back("close box", CModalDriver::CloseBox());
    results.push_back(expected.cancelResult);

    for (std::size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(answers[i].first);
      // Cleared on each pass so seen holds only this one opening of the dialog.
      m_driver.Clear();
      m_driver.Expect(NameOf(dialog), answers[i].second);
      // Ask runs the dialog modally and returns its result once the driver has answered.
      EXPECT_EQ(window.Ask(question), results[i]);
      ASSERT_EQ(m_driver.seen.size(), 1u);
      EXPECT_TRUE(m_driver.unexpected.isEmpty());
      EXPECT_EQ(m_driver.seen[0].title, kCaption);
      EXPECT_EQ(m_driver.seen[0].texts, texts);
      EXPECT_EQ(m_driver.seen[0].buttons, buttons);
      // The driver must report no text as clipped for any dialog.
      EXPECT_EQ(m_driver.seen[0].clipped, QStringList{});
    }
  }
}

TEST_F(UpdaterWindowsTest, NormalPathRunsToFirmwareUpdateComplete) {
  CUpdaterDlg& window = Window();
  // Held before Start, so the worker stays inside DownloadMOT and the running state can be
  // observed.
  m_library.Hold("DownloadMOT");
  StartUpdate(CModalDriver::Click("Yes"));
  ASSERT_TRUE(m_library.WaitUntilEntered("DownloadMOT"));
  EXPECT_TRUE(window.Workflow().IsRunning());
  EXPECT_FALSE(Start().isEnabled());
  EXPECT_FALSE(Exit().isEnabled());
  // While the update runs, the window polls the library at a one-second interval, as scaled by
  // ScaledMs.
  EXPECT_EQ(window.TimerIntervalMs(), ScaledMs(1000));

  // Queued before the release, because the final message opens as soon as the held call returns.
  m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
  m_library.Release("DownloadMOT");
  // Waits both for the worker to finish and for the driver to have used every expectation, so the
  // final message has been seen.
  ASSERT_TRUE(WaitFor([&] { return !window.Workflow().IsRunning() && m_driver.Done(); }));
  EXPECT_TRUE(Start().isEnabled());
  EXPECT_TRUE(Exit().isEnabled());
  EXPECT_EQ(window.Workflow().Outcome(), UpdateOutcome::Complete);
  // Keeping the configuration flashes the program image alone.
  EXPECT_EQ(FlashCallsOf(m_library), std::vector<std::string>{"DownloadMOT"});

  // Three dialogs in order: versions, keep configuration, final message.
  ASSERT_EQ(m_driver.seen.size(), 3u);
  EXPECT_TRUE(m_driver.unexpected.isEmpty()) << m_driver.unexpected.join(", ").toStdString();
  // Indexes 1 and 3 are the interleaved version lines. The current version comes from the scripted
  // library, the new one from the package file.
  EXPECT_EQ(m_driver.seen[0].texts.mid(1, 1), QStringList{"Application:\t\tVersion App. 2.5.0.0"});
  EXPECT_EQ(m_driver.seen[0].texts.mid(3, 1), QStringList{"Application:\t\tVersion App. 2.6.0.0"});
  const CModalDriver::Seen& message = m_driver.seen[2];
  EXPECT_EQ(message.title, kCaption);
  EXPECT_EQ(message.texts, QStringList{"Firmware update complete."});
  EXPECT_EQ(message.icon, QMessageBox::Information);
  EXPECT_EQ(message.buttons, QStringList{"OK"});
  EXPECT_TRUE(window.isVisible());
}

// Each case gets its own library, package and window, so call records and outcomes do not carry
// over. Only the shared driver is cleared.
TEST_F(UpdaterWindowsTest, KeepConfigurationAnswersChooseTheJob) {
  struct Case {
    const char* name;
    CModalDriver::Action answer;
    int field;
    std::vector<std::string> flashCalls;
    UpdateOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"Yes", CModalDriver::Click("Yes"), kKeepConfigYes, {"DownloadMOT"}, UpdateOutcome::Complete},
      {"No",
       CModalDriver::Click("No"),
       kKeepConfigNo,
       {"DownloadCFbyUpdater", "RepairMOT"},
       UpdateOutcome::Complete},
      {"Cancel", CModalDriver::Click("Cancel"), kKeepConfigCancel, {}, UpdateOutcome::Cancelled},
      {"Esc", CModalDriver::Key(Qt::Key_Escape), kKeepConfigCancel, {}, UpdateOutcome::Cancelled},
      {"close box", CModalDriver::CloseBox(), kKeepConfigCancel, {}, UpdateOutcome::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedLibrary library;
    CUpdatePackage package;
    CUpdaterDlg window(library, package, UpdateSettings{1, 6, m_packagePath});
    window.show();
    m_driver.Clear();
    // -1 stays if the keep-configuration dialog never opened, which would fail the comparison with
    // the case's field.
    int field = -1;
    m_driver.Expect("CVersionsDlg", CModalDriver::Click("Proceed"));
    // Then applies the answer and afterwards reads the dialog's m_result. This shows which stored
    // value each way of closing leaves behind.
    m_driver.Expect("CKeepConfigDlg", CModalDriver::Then(c.answer, [&](QDialog& dialog) {
                      field = static_cast<CKeepConfigDlg&>(dialog).m_result;
                    }));
    // Only cases that flash end in a message box. Cancelling ends the run with no further dialog.
    if (!c.flashCalls.empty()) m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
    QTest::mouseClick(window.findChild<QPushButton*>("control1000"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window.Workflow().IsRunning() && m_driver.Done(); }));
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(FlashCallsOf(library), c.flashCalls);
    EXPECT_EQ(window.Workflow().Outcome(), c.outcome);
    EXPECT_TRUE(m_driver.unexpected.isEmpty()) << m_driver.unexpected.join(", ").toStdString();
  }
}

// Exit is disabled while an update runs; Esc and the close box ask first.
TEST_F(UpdaterWindowsTest, ClosingWhileAnUpdateRunsAsksTheAbortDialog) {
  CUpdaterDlg& window = Window();
  m_library.Hold("DownloadMOT");
  StartUpdate(CModalDriver::Click("Yes"));
  ASSERT_TRUE(m_library.WaitUntilEntered("DownloadMOT"));
  EXPECT_FALSE(Exit().isEnabled());

  // Both abort questions are queued up front. window.close() consumes the first, and Esc on the
  // main window consumes the second.
  m_driver.Expect("CAbortDlg", CModalDriver::Click("Continue Download"));
  window.close();
  m_driver.Expect("CAbortDlg", CModalDriver::Key(Qt::Key_Escape));
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(m_driver.Done());
  // Both Continue Download and Esc in the abort dialog leave the window open and the update
  // running.
  EXPECT_TRUE(window.isVisible()) << "Continue Download keeps the window";
  EXPECT_TRUE(window.Workflow().IsRunning()) << "and the update";

  // This Esc reaches the abort dialog a third time, and the answer is to abort.
  m_driver.Expect("CAbortDlg", CModalDriver::Click("Abort Download"));
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(m_driver.Done());
  EXPECT_FALSE(window.isVisible()) << "Abort Download closes the window";
  // The worker remains held in DownloadMOT. The fixture's destructor releases it before destroying
  // the window.
  EXPECT_TRUE(window.Workflow().HasBusyWorker()) << "with the worker still inside its library call";
  const QStringList abortTexts{Q(TextsOf(UpdateDialog::Abort).texts[0])};
  // Versions, keep configuration and three abort questions.
  ASSERT_EQ(m_driver.seen.size(), 5u);
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(m_driver.seen[i].texts, abortTexts);
  EXPECT_TRUE(m_driver.unexpected.isEmpty()) << m_driver.unexpected.join(", ").toStdString();
}

TEST_F(UpdaterWindowsTest, ClosingWhileIdleAsksNothing) {
  CUpdaterDlg& window = Window();
  // While idle, Esc closes the window at once, with no dialog.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  // window now refers to a destroyed object, so m_window is used from here on.
  Window();
  QTest::mouseClick(&Exit(), Qt::LeftButton);
  EXPECT_FALSE(m_window->isVisible());
  EXPECT_TRUE(m_driver.seen.empty());
}

// The repair path: the boot loader answers only after the reset-button
// dialog is up, and the dialog closes by itself.
TEST_F(UpdaterWindowsTest, ResetButtonDialogClosesWhenTheBootLoaderAnswers) {
  // Without product information the first question is the no-version dialog, and proceeding from
  // it leads to the repair path.
  m_library.Edit([](LibraryScript& s) { s.productInformation.reset(); });
  // Held so the reset-button dialog stays open until the callback lets the boot loader answer.
  m_library.Hold("GetBootInformationFromBOOT");
  CUpdaterDlg& window = Window();
  bool pictureShown = false;
  m_driver.Expect("CNoVersionDlg", CModalDriver::Click("Proceed"));
  m_driver.Expect("CResetButtonDlg", [&](QDialog& dialog) {
    // A non-null pixmap could still be fully transparent, so the centre pixel must have some alpha
    // for the picture to count as shown.
    const QPixmap picture = static_cast<CResetButtonDlg&>(dialog).Picture().pixmap();
    pictureShown = !picture.isNull() &&
                   picture.toImage().pixelColor(picture.width() / 2, picture.height() / 2).alpha() > 0;
    // The remote's hand: the boot loader answers; nobody touches the dialog.
    m_library.Release("GetBootInformationFromBOOT");
  });
  m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
  QTest::mouseClick(&Start(), Qt::LeftButton);
  // Checked right after the click returns: on this path the window polls every 500 ms, as scaled
  // by ScaledMs.
  EXPECT_EQ(window.TimerIntervalMs(), ScaledMs(500));
  ASSERT_TRUE(WaitFor([&] { return !window.Workflow().IsRunning() && m_driver.Done(); }));

  EXPECT_TRUE(pictureShown);
  // Repair reboots into the boot loader, then writes configuration, then the program image.
  EXPECT_EQ((std::vector<std::string>{"RebootUsingBoot", "RepairCF", "RepairMOT"}), FlashCallsOf(m_library))
      << "the dialog ended with result 1, so the repair went on";
  EXPECT_EQ(window.Workflow().Outcome(), UpdateOutcome::Complete);
  ASSERT_EQ(m_driver.seen.size(), 3u);
  const DialogTexts& reset = TextsOf(UpdateDialog::ResetButton);
  EXPECT_EQ(m_driver.seen[1].title, kCaption);
  EXPECT_EQ(m_driver.seen[1].texts, (QStringList{Q(reset.texts[0]), Q(reset.texts[1])}));
  EXPECT_EQ(m_driver.seen[1].buttons, QStringList{"Cancel"});
  EXPECT_EQ(m_driver.seen[1].clipped, QStringList{});
  EXPECT_EQ(m_driver.seen[2].texts, QStringList{texts::kComplete});
  EXPECT_TRUE(m_driver.unexpected.isEmpty()) << m_driver.unexpected.join(", ").toStdString();
}

// The end given on another thread reaches the dialog on its own thread; an
// end that came first shows no dialog at all.
TEST_F(UpdaterWindowsTest, ResetButtonDialogEndsWithTheResultGivenOnAnyThread) {
  CUpdaterDlg& window = Window();
  {
    // An ender given its result before the dialog runs makes ExecUntilEnded return that result
    // without ever showing the dialog, so the driver records nothing.
    CDialogEnder ender;
    ender.End(kResultOk);
    CResetButtonDlg dialog(&window);
    EXPECT_EQ(dialog.ExecUntilEnded(ender), kResultOk);
    EXPECT_TRUE(m_driver.seen.empty());
  }
  CDialogEnder ender;
  std::thread worker;
  // The end comes from a second thread while the dialog is modal. ExecUntilEnded must still return
  // 7 on the window's thread.
  m_driver.Expect("CResetButtonDlg", [&](QDialog&) { worker = std::thread([&] { ender.End(7); }); });
  CResetButtonDlg dialog(&window);
  EXPECT_EQ(dialog.ExecUntilEnded(ender), 7);
  // The thread captures ender by reference, so it is joined while ender still exists. A
  // still-joinable std::thread would terminate the program on destruction.
  if (worker.joinable()) worker.join();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(m_driver.seen.size(), 1u);
}

// Cancelling the reset-button dialog gives a critical message and closes the main window. The
// worker stays held in the boot-information call, and nothing is flashed.
TEST_F(UpdaterWindowsTest, CancelledResetButtonDialogEndsTheProgram) {
  m_library.Edit([](LibraryScript& s) { s.productInformation.reset(); });
  m_library.Hold("GetBootInformationFromBOOT");
  CUpdaterDlg& window = Window();
  m_driver.Expect("CNoVersionDlg", CModalDriver::Click("Proceed"));
  m_driver.Expect("CResetButtonDlg", CModalDriver::Click("Cancel"));
  m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
  QTest::mouseClick(&Start(), Qt::LeftButton);
  // The whole chain of modal dialogs runs inside the click, so every expectation is already used
  // when it returns.
  EXPECT_TRUE(m_driver.Done());
  ASSERT_EQ(m_driver.seen.size(), 3u);
  EXPECT_EQ(m_driver.seen[2].texts, QStringList{texts::kRepairCancelled});
  EXPECT_EQ(m_driver.seen[2].icon, QMessageBox::Critical);
  EXPECT_FALSE(window.isVisible()) << "the main window closed";
  EXPECT_TRUE(window.Workflow().HasBusyWorker());
  EXPECT_TRUE(FlashCallsOf(m_library).empty());
}

TEST_F(UpdaterWindowsTest, JobLineStatusLineAndProgressFollowTheLibrary) {
  CUpdaterDlg& window = Window();
  m_library.Hold("DownloadMOT");
  StartUpdate(CModalDriver::Click("Yes"));
  ASSERT_TRUE(m_library.WaitUntilEntered("DownloadMOT"));
  QLabel& job = Control<QLabel>("control1003");
  QLabel& status = Control<QLabel>("control1005");
  QProgressBar& progress = Control<QProgressBar>("control1008");

  struct Step {
    std::string jobName;
    int progress;
    QString jobLine;
  };
  // Each step sets the scripted job and progress. The window maps library job names to its own
  // lines: "Clearing target" shows "Clearing remote:", "Programming target" shows "Programming
  // remote:", and an empty name shows an empty line.
  for (const Step& step : std::vector<Step>{{"Clearing target", 0, "Clearing remote:"},
                                            {"Programming target", 42, "Programming remote:"},
                                            {"Programming target", 100, "Programming remote:"},
                                            {"", 100, ""}}) {
    m_library.Edit([&](LibraryScript& s) {
      s.jobName = step.jobName;
      s.progress = step.progress;
    });
    // Polled because the labels change only when the window's timer next reads the library.
    EXPECT_TRUE(WaitFor([&] { return job.text() == step.jobLine && progress.value() == step.progress; }))
        << step.jobName << " " << step.progress << ": shows '" << job.text().toStdString() << "' "
        << progress.value();
    // The status line stays on the download step while job and progress change.
    EXPECT_EQ(status.text(), "Downloading Firmware.");
  }
  m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
  m_library.Release("DownloadMOT");
  ASSERT_TRUE(WaitFor([&] { return !window.Workflow().IsRunning() && m_driver.Done(); }));
  // Polled because the status line empties only after the worker has gone.
  EXPECT_TRUE(WaitFor([&] { return status.text().isEmpty(); })) << "no worker, no step";
}

// The workflow blocks the window's thread right after some displays (the
// start-up wait of up to 25 s follows "Waiting for touchscreen remote to
// start-up"): each display is painted before ShowDisplay returns, also when
// the bar's value stays as it was.
TEST_F(UpdaterWindowsTest, DisplaysArePaintedAtOnce) {
  CUpdaterDlg& window = Window();
  // Painting happens only once the window is exposed, so waiting here keeps the watch from seeing
  // nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLabel& job = Control<QLabel>("control1003");
  QLabel& status = Control<QLabel>("control1005");
  QProgressBar& progress = Control<QProgressBar>("control1008");
  QStringList painted;
  // Records each watched control's text or value at the moment it is painted, so a later change
  // cannot hide a skipped paint.
  CPaintWatch watch([&](QObject& control) {
    if (&control == &job) painted << "job " + job.text();
    if (&control == &status) painted << "status " + status.text();
    if (&control == &progress) painted << "progress " + QString::number(progress.value());
  });
  for (QWidget* control : std::initializer_list<QWidget*>{&job, &status, &progress}) watch.Watch(*control);
  for (const UpdateDisplay& display : {UpdateDisplay{"Programming remote:", "Downloading Firmware.", 0},
                                       UpdateDisplay{"Waiting for touchscreen remote to start-up", "", 0}}) {
    // Cleared before each display, and checked right after ShowDisplay returns, so only paints
    // done inside that call count.
    painted.clear();
    window.ShowDisplay(display);
    EXPECT_TRUE(painted.contains("job " + Q(display.jobLine))) << painted.join(", ").toStdString();
    EXPECT_TRUE(painted.contains("status " + Q(display.statusLine))) << painted.join(", ").toStdString();
    // The second display leaves the bar at 0, as the first one did. It must still be repainted.
    EXPECT_TRUE(painted.contains("progress 0")) << painted.join(", ").toStdString();
  }
}

// The message boxes of the outcomes, with their icons.
TEST_F(UpdaterWindowsTest, OutcomesAreReportedWithTheirIcons) {
  struct Case {
    std::function<void(LibraryScript&)> script;
    bool questions;
    std::string text;
    QMessageBox::Icon icon;
  };
  // A battery level of 1 stops the run before any question, with a critical message. A failing
  // DownloadMOT and a start-up message ending in NOK each come after both questions, with a
  // warning.
  const std::vector<Case> cases = {
      {[](LibraryScript& s) { s.batteryLevels = {1}; }, false, texts::kBatteryLow, QMessageBox::Critical},
      {[](LibraryScript& s) { s.results["DownloadMOT"] = false; }, true, texts::kCommunicationError,
       QMessageBox::Warning},
      {[](LibraryScript& s) { s.startUpMessage = "Device Started - NOK\n\r"; }, true, texts::kUnsuccessful,
       QMessageBox::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CScriptedLibrary library;
    library.Edit(c.script);
    CUpdatePackage package;
    CUpdaterDlg window(library, package, UpdateSettings{1, 6, m_packagePath});
    window.show();
    m_driver.Clear();
    if (c.questions) {
      m_driver.Expect("CVersionsDlg", CModalDriver::Click("Proceed"));
      m_driver.Expect("CKeepConfigDlg", CModalDriver::Click("Yes"));
    }
    m_driver.Expect("MessageBox", CModalDriver::Click("OK"));
    QTest::mouseClick(window.findChild<QPushButton*>("control1000"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window.Workflow().IsRunning() && m_driver.Done(); }));
    // The outcome message is the last dialog seen on every path.
    const CModalDriver::Seen& message = m_driver.seen.back();
    EXPECT_EQ(message.name, "MessageBox");
    EXPECT_EQ(message.title, kCaption);
    EXPECT_EQ(message.texts, QStringList{Q(c.text)});
    EXPECT_EQ(message.icon, c.icon);
    EXPECT_TRUE(m_driver.unexpected.isEmpty()) << m_driver.unexpected.join(", ").toStdString();
  }
}

// The about entry: the window's context menu, F1 and the About button each
// show the about box with the program's file version.
TEST_F(UpdaterWindowsTest, AboutEntryShowsTheProgramsFileVersion) {
  CUpdaterDlg& window = Window();
  // The expected about line is the caption, a space, then the program's file version from
  // QOR_VERSION_3.
  const QString line = kCaption + " " + QOR_VERSION_3;
  EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(window.actions().contains(&window.AboutAction()));
  EXPECT_EQ(window.AboutAction().text(), "About CorvinMax NG Firmware Updater ...");

  std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"menu entry", [&] { window.AboutAction().trigger(); }},
      {"F1",
       [&] {
         // A shortcut of the active window.
         window.activateWindow();
         // F1 is a shortcut of the active window, so the key is sent only once the window is
         // active.
         ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
         QTest::keyClick(&window, Qt::Key_F1);
       }},
      {"button", [&] { QTest::mouseClick(window.findChild<QPushButton*>("aboutButton"), Qt::LeftButton); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    m_driver.Clear();
    m_driver.Expect("CAboutDlg", CModalDriver::Click("OK"));
    way();
    // Polled because the about box may open after the way's call has returned.
    ASSERT_TRUE(WaitFor([&] { return m_driver.Done(); }));
    ASSERT_EQ(m_driver.seen.size(), 1u);
    EXPECT_EQ(m_driver.seen[0].title, kCaption);
    EXPECT_TRUE(m_driver.seen[0].texts.contains(line)) << m_driver.seen[0].texts.join("|").toStdString();
    EXPECT_EQ(m_driver.seen[0].clipped, QStringList{});
  }
  // Given the package file as its file, the about box finds no readable file version and falls
  // back to 0.0.0.
  CAboutDlg unreadable(&window, m_packagePath);
  EXPECT_EQ(unreadable.NameAndVersionLine(), kCaption + " 0.0.0");
}

}  // namespace
