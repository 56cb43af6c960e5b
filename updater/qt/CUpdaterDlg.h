// The updater's main window: the introduction, the status group with the
// status line, job line and progress bar, Start and Exit. It is the windows'
// front end of the update workflow, which it owns: Start runs the workflow's
// OnStart, its timer the workflow's OnTimer, and the workflow's questions,
// messages and display come back through IUpdateFrontEnd, all on this
// window's thread. The workflow's worker never reaches a window; it ends the
// reset-button dialog only through CDialogEnder.
//
// Closing (Exit, Esc, the close box) while an update runs asks the abort
// dialog first: "Abort Download" closes the window with the worker still
// inside its library call, "Continue Download" keeps both.
//
// The about box is reached through the window's context menu, F1 and a small
// About button: Linux has no window menu that a program could add to.
#pragma once

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>

#include "updater/package/CUpdatePackage.h"
#include "updater/workflow/CUpdateWorkflow.h"
#include "updater/workflow/IUpdateFrontEnd.h"
#include "updater/workflow/IUpdateLibrary.h"

class CUpdaterDlg : public QDialog, public IUpdateFrontEnd {
 public:
  // The library and the package must outlive the window.
  CUpdaterDlg(IUpdateLibrary& library, CUpdatePackage& package, UpdateSettings settings,
              QWidget* parent = nullptr);
  // Waits for a worker that is still inside a library call.
  ~CUpdaterDlg() override;
  CUpdaterDlg(const CUpdaterDlg&) = delete;
  CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

  // The workflow's state, for the program around the window.
  const CUpdateWorkflow& Workflow() const { return *m_workflow; }
  // The period the timer runs at, real milliseconds; 0 before the first update.
  int TimerIntervalMs() const { return m_timer.isActive() ? m_timer.interval() : 0; }
  // The "About CorvinMax NG Firmware Updater ..." entry.
  QAction& AboutAction() { return *m_aboutAction; }

  // IUpdateFrontEnd.
  int Ask(const UpdateQuestion& question) override;
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void ShowDisplay(const UpdateDisplay& display) override;
  void EnableButtons(bool enabled) override;
  void SetTimer(unsigned periodMs) override;
  int ShowResetButtonDialog(CDialogEnder& ender) override;
  void CloseMainWindow() override;

  // Exit, Esc and the close box.
  void reject() override;

 private:
  void BuildControls();
  void ShowAbout();

  std::unique_ptr<CUpdateWorkflow> m_workflow;
  QLabel* m_introText = nullptr;       // 1007
  QLabel* m_statusText = nullptr;      // 1005
  QLabel* m_jobText = nullptr;         // 1003
  QProgressBar* m_progress = nullptr;  // 1008
  QPushButton* m_start = nullptr;      // 1000
  QPushButton* m_exit = nullptr;       // 2
  QPushButton* m_about = nullptr;
  QAction* m_aboutAction = nullptr;
  // Qt does not deliver a timer's tick inside that timer's own handler, so
  // a tick that shows a message box is not re-entered.
  QTimer m_timer;
};
