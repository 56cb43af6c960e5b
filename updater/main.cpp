// flashkeel: updates the firmware of touchscreen remote controls with the
// update package appended to this program.
#include <filesystem>
#include <string>
#include <vector>

#include "updater/CQorcomLibrary.h"
#include "updater/UsbInstallerLoader.h"
#include "updater/terminal/TerminalProgram.h"

int main(int argc, char** argv) {
  CQorcomLibrary library;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunFlashkeel(args, library, [] {
    std::error_code ignored;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
    RunUsbInstaller(InstallerCandidates(self, QOR_INSTALLER_RELATIVE_DIR));
  });
}
