// The updater program with the terminal front end: the command line, the
// program start, one update, and the exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/workflow/IUpdateLibrary.h"

constexpr int kExitComplete = 0;
constexpr int kExitFailed = 1;  // failed or refused
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

// Runs the program with `args` (without the program name) on `library`.
// `programStart` runs once before the update (the USB access installer);
// not for --help, --version or a bad command line. When the program ends
// while a worker is still inside a library call (a cancelled repair, an
// aborted download), the process ends here with the status, taking the
// worker with it.
int RunFlashkeel(const std::vector<std::string>& args, IUpdateLibrary& library,
                 const std::function<void()>& programStart);
