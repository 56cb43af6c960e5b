// Sets up access to the remote's USB driver for the running system: picks
// the driver files for the system's kind, stages them from the current
// directory and has the system register them. Every decision is made here,
// against CInstallSystem; printing the outcome is left to the caller.
#pragma once

#include <string>

#include "installer/CInstallSystem.h"

namespace qor::installer {

// Results of install(): the same for every system.
constexpr int kInstalled = 0;
constexpr int kNotInstalled = 2;

// Name of the udev rules file, in the current directory and staged.
constexpr const char* kUdevRulesFileName = QOR_UDEV_RULES_FILE_NAME;

struct InstallOutcome {
  int result = kNotInstalled;
  std::string text;  // for standard output; empty when the outcome has no message
};

class CUsbInstaller {
 public:
  explicit CUsbInstaller(CInstallSystem& system) : m_system(system) {}

  // Runs the whole installation once; keeps no state, so a second call
  // repeats every step (staged copies are overwritten).
  InstallOutcome Install();

 private:
  CInstallSystem& m_system;
};

}  // namespace qor::installer
