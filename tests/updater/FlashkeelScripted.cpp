// The flashkeel program with the scripted library in place of libqorcom.so,
// for the command-line tests: the same command line, front end, workflow
// and program start, against the remote a script describes.
//
// FLASHKEEL_SCRIPT names the script (ScriptFile.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "CScriptedLibrary.h"
#include "ScriptFile.h"
#include "updater/terminal/TerminalProgram.h"
#include "updater/workflow/UsbInstallerLoader.h"

int main(int argc, char** argv) {
  LibraryScript script;
  std::string log;
  std::vector<std::string> installers;
  const char* scriptPath = std::getenv("FLASHKEEL_SCRIPT");
  if (scriptPath && !LoadLibraryScript(scriptPath, script, log, installers)) return 125;
  CScriptedLibrary library(script);
  if (!log.empty()) library.LogTo(log);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunFlashkeel(args, library, [&] { RunUsbInstaller(installers); });
}
