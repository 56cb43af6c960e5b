// The update workflow: what happens between Start and the final message.
//
// Identification of the remote, battery check, package entries for the
// product, the firmware version limits, the questions, the library
// sequences on a worker thread, and the timer that follows their progress
// and reports the result. The normal path is taken when the remote's
// firmware answers; otherwise the repair path reaches the boot loader and
// rewrites configuration and firmware.
//
// No window toolkit here: questions, messages and the display go to an
// IUpdateFrontEnd, library calls to an IUpdateLibrary. The workflow owns its
// threads (at most one worker at a time, the done event, the step text);
// a front end calls OnStart and OnTimer on its dialog thread and reads the
// state through the accessors, nothing else.
//
// The remote's flash is written only by the worker of jobs 2 to 4, and that
// worker starts only after the last question has been answered.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "updater/package/CUpdatePackage.h"
#include "updater/workflow/CDialogEnder.h"
#include "updater/workflow/CManualResetEvent.h"
#include "updater/workflow/CThread.h"
#include "updater/workflow/IUpdateFrontEnd.h"
#include "updater/workflow/IUpdateLibrary.h"

struct UpdateSettings {
  int devicePort = 1;  // every library call's port
  int deviceType = 6;  // every library call's device type
  // The file carrying the update package; empty: the running program.
  std::string packagePath;
};

// How the last update ended.
enum class UpdateOutcome {
  None,       // nothing ended yet (never started, or still running)
  Complete,   // the remote reported a good start after the job
  Failed,     // a library step failed, or no good start was reported
  Refused,    // a check stopped it: battery, package, version limit
  Cancelled,  // the user cancelled a question
  NoWorker,   // no worker thread could be started
};

class CUpdateWorkflow {
 public:
  // Timer periods, milliseconds.
  static constexpr unsigned kNormalTimerMs = 1000;
  static constexpr unsigned kRepairTimerMs = 500;

  // The library, front end and package must outlive the workflow.
  CUpdateWorkflow(IUpdateLibrary& library, IUpdateFrontEnd& frontEnd, CUpdatePackage& package,
                  UpdateSettings settings = {});
  // Waits for a worker that is still inside a library call.
  ~CUpdateWorkflow();
  CUpdateWorkflow(const CUpdateWorkflow&) = delete;
  CUpdateWorkflow& operator=(const CUpdateWorkflow&) = delete;

  // The Start button: identification, checks and questions, then the worker.
  // Does nothing while an update runs or a worker is still busy.
  void OnStart();
  // One tick of the timer: reports a finished job, then refreshes the job
  // line, progress and status line.
  void OnTimer();

  // From the start of the worker of jobs 2-4 until its result was reported.
  bool IsRunning() const { return m_running; }
  // A worker thread is still inside its job. A program that ends now (the
  // reset-button dialog cancelled, an aborted download) leaves it to end
  // with the process.
  bool HasBusyWorker() const;
  // The end of the program with exit `status`: returns it, unless a worker
  // is still inside a library call, which cannot be stopped. Then only the
  // package's temporary files are removed (the worker keeps what it already
  // opened), the output is flushed and the process ends here, the worker
  // with it.
  int EndProgram(int status) const;
  UpdateOutcome Outcome() const { return m_outcome; }

  const UpdateSettings& Settings() const { return m_settings; }
  const std::string& BootInfo() const { return m_bootInfo; }
  const std::string& ProductName() const { return m_productName; }
  const std::string& BootProductName() const { return m_bootProductName; }
  const std::string& ConfigInfo() const { return m_configInfo; }

 private:
  void StartNormalUpdate();
  void StartRepair();
  bool CheckBattery();
  bool ConfirmVersions(const std::string& deviceVersion);
  // Package entries for `productName`; shows the not-compatible dialog when
  // there are none.
  bool FindEntriesFor(const std::string& productName);
  // Waits for the job-1 worker, showing the reset-button dialog when the
  // boot loader has not answered after about two seconds. False when the
  // user cancelled the dialog.
  bool WaitForBootLoader();
  // Starts the worker on job 2, 3 or 4 with the timer at `timerMs`.
  void StartWorker(CThread::WriteJob job, unsigned timerMs);
  bool Confirmed(UpdateDialog dialog);
  void Finish(UpdateOutcome outcome) { m_outcome = outcome; }
  void RefreshDisplay();

  // The job-1 worker's report, on its thread.
  void BootJobEnded(bool caught, std::string productName);

  IUpdateLibrary& m_library;
  IUpdateFrontEnd& m_frontEnd;
  CUpdatePackage& m_package;
  const UpdateSettings m_settings;

  // Signalled by the worker when jobs 2-4 end; its result is read only after.
  CManualResetEvent m_doneEvent;
  bool m_running = false;
  UpdateOutcome m_outcome = UpdateOutcome::None;

  std::string m_jobText;
  std::string m_statusText;
  int m_progress = 0;

  std::string m_bootInfo;
  std::string m_productName;
  std::string m_bootProductName;  // written by the job-1 worker, read after it ended
  std::string m_configInfo;

  // Set by the job-1 worker, polled by the dialog thread.
  std::atomic<bool> m_bootCaught{false};
  // The reset-button dialog while it is shown, and whether job 1 has ended;
  // both under m_resetLock, so that the worker ends a dialog that is shown
  // and never one that has closed.
  std::mutex m_resetLock;
  CDialogEnder* m_resetDialog = nullptr;
  bool m_bootJobEnded = false;

  std::unique_ptr<CThread> m_worker;      // jobs 2-4
  std::unique_ptr<CThread> m_bootWorker;  // job 1
};
