/*
 * Finds and runs the USB access installer. InstallerCandidates builds the paths to try, and
 * RunUsbInstaller calls the first "install" export it finds, never closing that library.
 */
#include "updater/workflow/UsbInstallerLoader.h"

#include <dlfcn.h>

#include "qorusbinstall.h"

InstallerRun RunUsbInstaller(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    // RTLD_NOW makes a library with unresolved symbols fail here, so the next candidate is tried.
    void* library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) continue;
    auto install = reinterpret_cast<qorusbinstall_install_fn>(::dlsym(library, "install"));
    if (!install) {
      ::dlclose(library);
      continue;
    }
    (void)install();
    return InstallerRun::Called;
  }
  return InstallerRun::NotFound;
}

std::vector<std::string> InstallerCandidates(const std::string& programPath, const std::string& relativeDir) {
  std::vector<std::string> candidates;
  const std::size_t slash = programPath.rfind('/');
  if (slash != std::string::npos && !relativeDir.empty()) {
    // For example, "/usr/bin/flashkeel" with "../lib/qorcom" gives "/usr/bin/../lib/qorcom/"
    // followed by the library name.
    candidates.push_back(programPath.substr(0, slash + 1) + relativeDir + "/" + QORUSBINSTALL_LIBRARY);
  }
  candidates.push_back(QORUSBINSTALL_LIBRARY);
  return candidates;
}
