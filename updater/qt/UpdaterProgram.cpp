/*
 * Picks the front end and runs it: a command line that fails to parse, or that ChooseFrontEnd
 * sends to the terminal, goes to RunFlashkeel with the raw arguments. Otherwise Qt's platform is
 * first tried in a child process, and only when it starts does the windowed program run with the
 * port, type and package path from the options.
 */
#include "updater/qt/UpdaterProgram.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "updater/terminal/TerminalOptions.h"
#include "updater/terminal/TerminalProgram.h"
#include "updater/qt/CUpdaterApp.h"
#include "updater/qt/FrontEndChoice.h"
#include "updater/qt/PlatformProbe.h"

int RunFlashkeelProgram(int argc, char** argv, IUpdateLibrary& library,
                        const std::function<void()>& programStart) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  TerminalOptions options;
  std::string error;
  // A bad command line is the terminal program's to report.
  if (!ParseTerminalOptions(args, options, error) ||
      ChooseFrontEnd(options, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")) == FrontEnd::Terminal) {
    return RunFlashkeel(args, library, programStart);
  }
  const char* programName = argc > 0 && argv[0] ? argv[0] : "flashkeel";
  std::string why;
  // A failed probe is reported on stderr and falls back to the terminal with the same arguments
  // instead of ending the program.
  if (!QtPlatformStarts(programName, why)) {
    std::fprintf(stderr, "flashkeel: no window can be opened (%s); the update runs in the terminal\n",
                 why.c_str());
    return RunFlashkeel(args, library, programStart);
  }
  return RunFlashkeelWindows(programName, library,
                             UpdateSettings{options.port, options.type, options.packagePath}, programStart);
}
