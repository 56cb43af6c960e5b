// The flashkeel program, windows and terminal, with the scripted library in
// place of libqorcom.so, for the tests of the program's choice of front end
// and of its windows' start and end.
//
// FLASHKEEL_SCRIPT names the library's script (ScriptFile.h). FLASHKEEL_DRIVE
// names the steps that answer the windows, one a line, in the order the
// dialogs come up (CModalDriver): "<dialog's object name> <button text>", or
// "!escape" or "!close" in place of the button.
#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CModalDriver.h"
#include "CScriptedLibrary.h"
#include "ScriptFile.h"
#include "updater/qt/UpdaterProgram.h"
#include "updater/workflow/UsbInstallerLoader.h"

namespace {

CModalDriver* g_driver = nullptr;

void StopDriver() {
  delete g_driver;
  g_driver = nullptr;
}

// Runs when the windows' QApplication is made (not in the display check's
// QGuiApplication).
void StartDriver() {
  const char* path = std::getenv("FLASHKEEL_DRIVE");
  if (!path || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  g_driver = new CModalDriver;
  qAddPostRoutine(StopDriver);
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    if (line.empty() || space == std::string::npos) continue;
    const QString name = QString::fromStdString(line.substr(0, space));
    const std::string what = line.substr(space + 1);
    if (what == "!escape") {
      g_driver->Expect(name, CModalDriver::Key(Qt::Key_Escape));
    } else if (what == "!close") {
      g_driver->Expect(name, CModalDriver::CloseBox());
    } else {
      g_driver->Expect(name, CModalDriver::Click(QString::fromStdString(what)));
    }
  }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)

int main(int argc, char** argv) {
  LibraryScript script;
  std::string log;
  std::vector<std::string> installers;
  const char* scriptPath = std::getenv("FLASHKEEL_SCRIPT");
  if (scriptPath && !LoadLibraryScript(scriptPath, script, log, installers)) return 125;
  CScriptedLibrary library(script);
  if (!log.empty()) library.LogTo(log);
  return RunFlashkeelProgram(argc, argv, library, [&] { RunUsbInstaller(installers); });
}
