/*
 * Runs the updater with its windows. RunFlashkeelWindows creates the QApplication and hands over
 * to InitInstance. InitInstance runs programStart, stops unless the package can be read, and then
 * runs the main dialog until it closes. The exit status is worked out from the workflow's outcome
 * and passed to the workflow's EndProgram, whose return becomes the program's.
 */
#include "updater/qt/CUpdaterApp.h"

#include <QApplication>
#include <cstdio>
#include <utility>

#include "updater/package/CUpdatePackage.h"
#include "updater/package/PackageCheck.h"
#include "updater/qt/CUpdaterDlg.h"
#include "updater/qt/UpdaterImages.h"
#include "updater/qt/UpdaterMessageBox.h"
#include "updater/terminal/TerminalProgram.h"

namespace {

// Maps each outcome to an exit status. Cancelled and None fall through to kExitCancelled, and so
// does any value not listed.
int StatusOf(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::Complete:
      return kExitComplete;
    case UpdateOutcome::Failed:
    case UpdateOutcome::Refused:
    case UpdateOutcome::NoWorker:
      return kExitFailed;
    case UpdateOutcome::Cancelled:
    case UpdateOutcome::None:
      break;
  }
  return kExitCancelled;
}

}  // namespace

CUpdaterApp::CUpdaterApp(IUpdateLibrary& library, UpdateSettings settings)
    : m_library(library), m_settings(std::move(settings)) {}

int CUpdaterApp::InitInstance(const std::function<void()>& programStart) {
  if (programStart) programStart();

  std::string error;
  // An empty packagePath means kOwnProgram is checked instead.
  if (!PackageReadable(m_settings.packagePath.empty() ? kOwnProgram : m_settings.packagePath, error)) {
    std::fprintf(stderr, "flashkeel: %s\n", error.c_str());
    // The error goes both to stderr and to a message box, and no main window is shown.
    NewUpdaterMessageBox(error, MessageIcon::Stop, nullptr)->exec();
    return kExitFailed;
  }

  CUpdatePackage package;
  CUpdaterDlg dialog(m_library, package, m_settings);
  dialog.exec();
  // Closed while an update runs: "Abort Download".
  const bool aborted = dialog.Workflow().IsRunning();
  // An abort overrides the outcome: the status is kExitCancelled whatever the worker has reached.
  const int status = aborted ? kExitCancelled : StatusOf(dialog.Workflow().Outcome());
  return dialog.Workflow().EndProgram(status);
}

int RunFlashkeelWindows(const char* programName, IUpdateLibrary& library, const UpdateSettings& settings,
                        const std::function<void()>& programStart) {
  // QApplication keeps references to argc and argv, so both live in this frame for as long as the
  // application does.
  int argc = 1;
  char* argv[] = {const_cast<char*>(programName), nullptr};
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("flashkeel"));
  // Lets the desktop match the windows with the desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.qorcom.Flashkeel"));
  QApplication::setWindowIcon(UpdaterIcon());
  CUpdaterApp app(library, settings);
  return app.InitInstance(programStart);
}
