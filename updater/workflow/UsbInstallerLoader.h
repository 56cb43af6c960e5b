// Program start: the USB access installer (libqorusbinstall.so) runs once
// before the update can start. The updater does not depend on it: a missing
// library or export is skipped silently, and install()'s result is not used.
#pragma once

#include <string>
#include <vector>

enum class InstallerRun {
  NotFound,  // no candidate loaded, or none had the export
  Called,    // install() was called
};

// Tries the candidates in order with the dynamic loader. The first one that
// loads and exports "install" has it called once, and stays loaded; a
// library without the export is unloaded and the next one tried.
InstallerRun RunUsbInstaller(const std::vector<std::string>& candidates);

// Where to look: the installed layout's private library folder, found from
// the program's own path (`programPath`, e.g. /usr/bin/flashkeel, and the
// folder relative to the program's folder, e.g. ../lib/qorcom), then the
// plain name for the loader's own search path.
std::vector<std::string> InstallerCandidates(const std::string& programPath, const std::string& relativeDir);
