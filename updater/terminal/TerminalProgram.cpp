/*
 * Runs one terminal update from the command line to the exit status. The arguments are parsed
 * first; help, version and usage errors return before the program start hook, the package check or
 * any front end exists. For an update, a CTerminalFrontEnd and a CUpdateWorkflow are built, and
 * the loop alternates between waiting one timer period for an interrupt and ticking the workflow.
 * An interrupt during the run asks the Abort question, and an Ok breaks the loop. The outcome is
 * then mapped to an exit status, with a note on the error stream, and handed to the workflow's
 * EndProgram.
 */
#include "updater/terminal/TerminalProgram.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include "platform/Clock.h"
#include "updater/package/CUpdatePackage.h"
#include "updater/package/PackageCheck.h"
#include "updater/terminal/CInterruptWatch.h"
#include "updater/terminal/CTerminalFrontEnd.h"
#include "updater/terminal/TerminalOptions.h"
#include "updater/terminal/TerminalUsage.h"
#include "updater/workflow/CUpdateWorkflow.h"
#include "updater/workflow/UpdateTexts.h"

namespace {

// Used only for command-line errors; prints the message plus a hint and gives exit status 2.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "flashkeel: %s\nTry 'flashkeel --help' for more information.\n", message.c_str());
  return kExitUsage;
}

// The library's last error, for a line that says why an update failed; empty
// when it has recorded none.
std::string LastLibraryError(IUpdateLibrary& library, int type) {
  const std::string text = library.GetLastError(type);
  // The library reports "no error" as a text rather than as an empty string, so that text is
  // mapped to empty here.
  return text == texts::kNoErrorOccurred ? std::string() : text;
}

// Maps each outcome to an exit status and prints why the update did not complete; None, or any
// value not listed, counts as a failure that did not finish.
int StatusOf(UpdateOutcome outcome, CTerminalFrontEnd& frontEnd, const std::string& libraryError) {
  switch (outcome) {
    case UpdateOutcome::Complete:
      return kExitComplete;
    case UpdateOutcome::Cancelled:
      frontEnd.Note("the update was cancelled");
      return kExitCancelled;
    case UpdateOutcome::Refused:
      frontEnd.Note("the update was refused; the remote is untouched");
      return kExitFailed;
    case UpdateOutcome::NoWorker:
      frontEnd.Note("no worker thread could be started; the remote is untouched");
      return kExitFailed;
    case UpdateOutcome::Failed:
      frontEnd.Note(libraryError.empty() ? std::string("the update failed")
                                         : "the update failed; the library's last error: " + libraryError);
      return kExitFailed;
    case UpdateOutcome::None:
      break;
  }
  frontEnd.Note("the update did not finish");
  return kExitFailed;
}

}  // namespace

int RunFlashkeel(const std::vector<std::string>& args, IUpdateLibrary& library,
                 const std::function<void()>& programStart) {
  TerminalOptions options;
  std::string error;
  if (!ParseTerminalOptions(args, options, error)) return UsageError(error);
  if (options.help) {
    std::fputs(kTerminalUsage, stdout);
    return kExitComplete;
  }
  if (options.version) {
    std::fputs(kTerminalVersion, stdout);
    return kExitComplete;
  }
  // A reader that goes away must not end the program in the middle of a
  // download.
  std::signal(SIGPIPE, SIG_IGN);
  if (programStart) programStart();

  const std::string packagePath = options.packagePath.empty() ? kOwnProgram : options.packagePath;
  // An unreadable package ends the run with status 1 before anything is shown or started.
  if (!PackageReadable(packagePath, error)) {
    std::fprintf(stderr, "flashkeel: %s\n", error.c_str());
    return kExitFailed;
  }

  CInterruptWatch interrupts;
  CTerminalFrontEnd frontEnd(options.answers, &interrupts);
  CUpdatePackage package;
  auto workflow = std::make_unique<CUpdateWorkflow>(
      library, frontEnd, package, UpdateSettings{options.port, options.type, options.packagePath});

  workflow->OnStart();
  bool aborted = false;
  // WaitForInterrupt doubles as the tick delay: it returns false after one scaled timer period,
  // and then OnTimer runs. An interrupt answered with anything but Ok also falls through to
  // OnTimer.
  while (workflow->IsRunning()) {
    if (frontEnd.WaitForInterrupt(qor::platform::ScaledDuration(frontEnd.TimerPeriodMs())) &&
        frontEnd.Ask({UpdateDialog::Abort, {}, {}}) == kResultOk) {
      aborted = true;
      break;
    }
    workflow->OnTimer();
  }

  // The Cancelled default is the status only of an aborted download; otherwise StatusOf replaces
  // it.
  int status = kExitCancelled;
  if (aborted) {
    frontEnd.Note("the download was aborted; the remote will not work properly until it is updated again");
  } else {
    const UpdateOutcome outcome = workflow->Outcome();
    status = StatusOf(outcome, frontEnd,
                      outcome == UpdateOutcome::Failed ? LastLibraryError(library, options.type) : std::string());
  }
  return workflow->EndProgram(status);
}
