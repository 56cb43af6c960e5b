/*
 * Builds the main window and carries out the calls CUpdateWorkflow makes on it. These are: asking
 * with the matching confirmation dialog, showing message boxes, updating the job, status and
 * progress display, enabling the buttons and running the timer. The timer's timeout calls the
 * workflow's OnTimer, so the destructor stops the timer before it destroys the workflow. Start
 * goes to OnStart. Exit and the close box go through reject, which asks with CAbortDlg first while
 * an update runs.
 */
#include "updater/qt/CUpdaterDlg.h"

#include <QGroupBox>
#include <QKeySequence>
#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/Clock.h"
#include "updater/qt/CAboutDlg.h"
#include "updater/qt/CConfirmationDlg.h"
#include "updater/qt/CDialogUnits.h"
#include "updater/qt/CKeepConfigDlg.h"
#include "updater/qt/CResetButtonDlg.h"
#include "updater/qt/CVersionsDlg.h"
#include "updater/qt/UpdaterImages.h"
#include "updater/qt/UpdaterMessageBox.h"
#include "updater/workflow/UpdateTexts.h"

namespace {

constexpr const char* kIntroduction =
    "You are about to update the firmware of your touchscreen remote.\n\n"
    "- Make sure your touchscreen remote is connected and press start. Don't unplug the USB cable during the "
    "firmware update.\n\n"
    "- The firmware update can take several minutes.";

// Plain text, so a text with < or & shows exactly as written.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

CUpdaterDlg::CUpdaterDlg(IUpdateLibrary& library, CUpdatePackage& package, UpdateSettings settings,
                         QWidget* parent)
    : QDialog(parent) {
  setObjectName("CUpdaterDlg");
  // A window of its own with a task-bar entry, which can be minimised.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  BuildControls();
  setWindowTitle(QString::fromUtf8(texts::kCaption));
  setWindowIcon(UpdaterIcon());
  connect(&m_timer, &QTimer::timeout, this, [this] { m_workflow->OnTimer(); });
  // Created after BuildControls, so the controls the workflow reaches through *this already exist;
  // the timer connected above cannot fire before SetTimer starts it.
  m_workflow = std::make_unique<CUpdateWorkflow>(library, *this, package, std::move(settings));
}

CUpdaterDlg::~CUpdaterDlg() {
  // Stopped first, so that no timeout reaches OnTimer of a workflow that is being destroyed.
  m_timer.stop();
  m_workflow.reset();
}

void CUpdaterDlg::BuildControls() {
  const CDialogUnits units(font());

  m_introText = NewLabel(this, "control1007", QString::fromUtf8(kIntroduction));
  m_introText->setWordWrap(true);
  m_introText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_introText->setGeometry(units.Rect(7, 7, 215, 48));
  // A font whose text runs longer than the box gets a taller box; what lies
  // below moves down by as much, so nothing is cut off or overlaps.
  const int extra = std::max(0, m_introText->heightForWidth(m_introText->width()) - m_introText->height());
  m_introText->resize(m_introText->width(), m_introText->height() + extra);
  // The window grows by the same amount. For example, a 78-pixel box whose wrapped text needs 90
  // pixels gives extra = 12: the window becomes 12 pixels taller, and every control placed below
  // moves down 12.
  setFixedSize(units.X(229), units.Y(148) + extra);
  // Every control below the introduction goes through place, so all of them shift by `extra`
  // together.
  auto place = [&](QWidget* widget, int x, int y, int width, int height) {
    widget->setGeometry(units.Rect(x, y, width, height).translated(0, extra));
  };

  auto* group = new QGroupBox(QStringLiteral("Firmware update status"), this);
  place(group, 1, 63, 225, 62);

  m_statusText = NewLabel(this, "control1005");
  m_statusText->setAlignment(Qt::AlignCenter);
  m_statusText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  place(m_statusText, 45, 77, 140, 12);

  m_jobText = NewLabel(this, "control1003");
  place(m_jobText, 6, 94, 211, 8);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName("control1008");
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  place(m_progress, 6, 107, 216, 13);

  m_start = new QPushButton(QStringLiteral("Start"), this);
  m_start->setObjectName("control1000");
  place(m_start, 7, 129, 76, 14);
  m_start->setDefault(true);
  connect(m_start, &QPushButton::clicked, this, [this] { m_workflow->OnStart(); });

  m_exit = new QPushButton(QStringLiteral("Exit"), this);
  m_exit->setObjectName("control2");
  place(m_exit, 138, 129, 84, 14);
  // Exit uses reject, the same path as Esc and the close box, so it too asks before leaving a
  // running update.
  connect(m_exit, &QPushButton::clicked, this, &CUpdaterDlg::reject);

  // Where Windows had the window menu's entry: the context menu, F1, and a
  // small button between Start and Exit.
  m_aboutAction = new QAction(
      QString::fromUtf8("About ") + QString::fromUtf8(texts::kCaption) + QStringLiteral(" ..."), this);
  m_aboutAction->setShortcut(QKeySequence::HelpContents);
  m_aboutAction->setShortcutContext(Qt::WindowShortcut);
  connect(m_aboutAction, &QAction::triggered, this, [this] { ShowAbout(); });
  addAction(m_aboutAction);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  m_about = new QPushButton(QStringLiteral("About"), this);
  m_about->setObjectName("aboutButton");
  // Not auto-default, so Enter still presses Start, the default button, even when this button has
  // focus.
  m_about->setAutoDefault(false);
  m_about->setToolTip(m_aboutAction->text());
  place(m_about, 91, 129, 40, 14);
  // The button triggers the action, so the button, F1 and the context menu all reach ShowAbout the
  // same way.
  connect(m_about, &QPushButton::clicked, m_aboutAction, &QAction::trigger);

  m_start->setFocus();
}

void CUpdaterDlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

int CUpdaterDlg::Ask(const UpdateQuestion& question) {
  // Each case returns the dialog's exec result except KeepConfig, which returns the answer kept in
  // m_result (1 Yes, 2 No, 0 Cancel).
  switch (question.dialog) {
    case UpdateDialog::NotCompatible: {
      CNotCompatibleDlg dialog(this);
      return dialog.exec();
    }
    case UpdateDialog::Versions: {
      CVersionsDlg dialog(this);
      dialog.m_deviceVersion = question.currentVersionLine;
      dialog.m_newVersion = question.newVersionLine;
      return dialog.exec();
    }
    case UpdateDialog::NoVersion: {
      CNoVersionDlg dialog(this);
      return dialog.exec();
    }
    case UpdateDialog::Downgrade: {
      CDowngradeDlg dialog(this);
      return dialog.exec();
    }
    case UpdateDialog::KeepConfig: {
      CKeepConfigDlg dialog(this);
      dialog.exec();
      return dialog.m_result;
    }
    case UpdateDialog::Abort: {
      CAbortDlg dialog(this);
      return dialog.exec();
    }
    case UpdateDialog::ResetButton:
      break;
  }
  // Shown without a workflow to end it: only Cancel ends it.
  CResetButtonDlg dialog(this);
  return dialog.exec();
}

void CUpdaterDlg::ShowMessage(const std::string& text, MessageIcon icon) {
  NewUpdaterMessageBox(text, icon, this)->exec();
}

void CUpdaterDlg::ShowDisplay(const UpdateDisplay& display) {
  m_jobText->setText(QString::fromStdString(display.jobLine));
  m_statusText->setText(QString::fromStdString(display.statusLine));
  // Clamped, so that a value outside 0..100 shows as an empty or full bar; for example, 130 shows
  // as 100.
  m_progress->setValue(std::clamp(display.progress, 0, 100));
  // Painted now: the workflow may block this thread next (the start-up wait
  // of up to 25 s follows "Waiting for touchscreen remote to start-up"), and
  // a change left to the event loop would not show until it is over.
  m_jobText->repaint();
  m_statusText->repaint();
  m_progress->repaint();
}

void CUpdaterDlg::EnableButtons(bool enabled) {
  m_start->setEnabled(enabled);
  // Only Start and Exit are affected; the About button and its action stay usable.
  m_exit->setEnabled(enabled);
}

void CUpdaterDlg::SetTimer(unsigned periodMs) {
  // The period is passed through ScaledDuration and rounded up to whole milliseconds. It is then
  // clamped to between 1 ms and one day, which keeps it a positive value that fits QTimer's int.
  const auto period = std::chrono::ceil<std::chrono::milliseconds>(qor::platform::ScaledDuration(periodMs));
  m_timer.start(static_cast<int>(std::clamp<long long>(period.count(), 1, 24 * 3600 * 1000)));
}

int CUpdaterDlg::ShowResetButtonDialog(CDialogEnder& ender) {
  CResetButtonDlg dialog(this);
  // Unlike Ask's ResetButton case, this dialog also closes by itself when `ender` ends it.
  return dialog.ExecUntilEnded(ender);
}

void CUpdaterDlg::CloseMainWindow() {
  // Bypasses the reject override, so the workflow closes the window without the abort question.
  QDialog::reject();
}

void CUpdaterDlg::reject() {
  // While an update runs, Exit, Esc and the close box first ask with CAbortDlg; any answer other
  // than OK ("Abort Download") keeps the window open.
  if (m_workflow->IsRunning()) {
    CAbortDlg abort(this);
    if (abort.exec() != kResultOk) return;
  }
  QDialog::reject();
}
