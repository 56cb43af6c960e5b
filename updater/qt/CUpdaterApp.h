// The updater with its windows: the application object. Its start-up runs
// the USB access installer, checks that there is a package, and shows the
// main window modally; when the window closes, the program ends.
#pragma once

#include <functional>

#include "updater/workflow/CUpdateWorkflow.h"
#include "updater/workflow/IUpdateLibrary.h"

class CUpdaterApp {
 public:
  // The library must outlive the object.
  CUpdaterApp(IUpdateLibrary& library, UpdateSettings settings);

  // Runs the program in the QApplication that exists; returns the exit
  // status (that of the terminal program for the last update: 0 complete,
  // 1 failed or refused, 3 cancelled, aborted or none run). When the window
  // closes while a worker is still inside a library call (an aborted
  // download, a cancelled repair), the process ends here with the status,
  // taking the worker with it, after the temporary files are removed.
  int InitInstance(const std::function<void()>& programStart);

 private:
  IUpdateLibrary& m_library;
  UpdateSettings m_settings;
};

// Creates the QApplication for `programName` and runs CUpdaterApp in it.
int RunFlashkeelWindows(const char* programName, IUpdateLibrary& library, const UpdateSettings& settings,
                        const std::function<void()>& programStart);
