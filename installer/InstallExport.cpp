// The library's one export.
#include <cstdio>

#include "installer/CLinuxInstallSystem.h"
#include "installer/CUsbInstaller.h"
#include "installer/qorusbinstall.h"

extern "C" __attribute__((visibility("default"))) int install(void) {
  try {
    qor::installer::CLinuxInstallSystem system;
    const qor::installer::InstallOutcome outcome = qor::installer::CUsbInstaller(system).Install();
    std::fputs(outcome.text.c_str(), stdout);
    // The caller may be a window program that never flushes its console.
    std::fflush(stdout);
    return outcome.result;
  } catch (...) {
    // Out of memory is the only exception that can come this far; no
    // exception crosses the C interface.
    return qor::installer::kNotInstalled;
  }
}
