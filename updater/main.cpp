// flashkeel: updates the firmware of touchscreen remote controls with the
// update package appended to this program; in windows when a display can
// show them, in the terminal otherwise.
#include <filesystem>
#include <string>

#include "updater/qorcom/CQorcomLibrary.h"
#include "updater/qt/UpdaterProgram.h"
#include "updater/workflow/UsbInstallerLoader.h"

int main(int argc, char** argv) {
  CQorcomLibrary library;
  return RunFlashkeelProgram(argc, argv, library, [] {
    std::error_code ignored;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
    RunUsbInstaller(InstallerCandidates(self, QOR_INSTALLER_RELATIVE_DIR));
  });
}
