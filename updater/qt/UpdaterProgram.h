// The flashkeel program: its windows when a display can show them, the
// terminal front end otherwise (see ChooseFrontEnd), on the same workflow and
// the same command line.
#pragma once

#include <functional>

#include "updater/workflow/IUpdateLibrary.h"

// Runs the program with its command line on `library`; `programStart` runs
// once before an update (the USB access installer). Returns the exit status.
// Call it from main, while the program has no other thread.
int RunFlashkeelProgram(int argc, char** argv, IUpdateLibrary& library,
                        const std::function<void()>& programStart);
