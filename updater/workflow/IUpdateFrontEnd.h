// What the update workflow needs of a front end (the windows, the terminal):
// its questions, its messages and the progress display.
//
// Contract: the workflow calls every method on the thread that calls the
// workflow (the dialog thread), never from its worker. Questions and the
// reset-button dialog are modal: they return only when answered. A front
// end touches the workflow's threads and state only through the workflow's
// own interface.
#pragma once

#include <string>

#include "updater/workflow/CDialogEnder.h"
#include "updater/workflow/UpdateTexts.h"

enum class MessageIcon { Stop, Exclamation, Information };

// One question: a dialog and, for the versions dialog, its two lines.
struct UpdateQuestion {
  UpdateDialog dialog = UpdateDialog::NotCompatible;
  std::string currentVersionLine;  // versions dialog: the remote's firmware
  std::string newVersionLine;      // versions dialog: the package's firmware
};

// The main window's progress display.
struct UpdateDisplay {
  std::string jobLine;
  std::string statusLine;
  int progress = 0;  // 0..100

  bool operator==(const UpdateDisplay&) const = default;
};

class IUpdateFrontEnd {
 public:
  virtual ~IUpdateFrontEnd() = default;

  // Shows the dialog with the texts and buttons of TextsOf(question.dialog)
  // and returns the result of the button chosen (the dialog's cancelResult
  // for Esc or the close box).
  virtual int Ask(const UpdateQuestion& question) = 0;

  // A message box captioned texts::kCaption with one OK button.
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;

  // Job line, status line and progress bar.
  virtual void ShowDisplay(const UpdateDisplay& display) = 0;

  // Start and Exit enabled (idle) or disabled (an update runs).
  virtual void EnableButtons(bool enabled) = 0;

  // Starts the timer, or gives it a new period: from now on the front end
  // calls the workflow's OnTimer on the dialog thread every `periodMs`
  // milliseconds, scaled as every fixed wait (qor::platform::ScaledDuration).
  // The timer is never stopped.
  virtual void SetTimer(unsigned periodMs) = 0;

  // Shows the reset-button dialog until the user cancels it (returns
  // kResultCancel) or the workflow ends it through `ender` (returns the
  // result given there, which may come before the dialog is up). The front
  // end subscribes to `ender` for as long as the dialog is shown.
  virtual int ShowResetButtonDialog(CDialogEnder& ender) = 0;

  // Closes the main window, which ends the program.
  virtual void CloseMainWindow() = 0;
};
