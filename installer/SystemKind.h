// The kind of operating system, derived from the version it reports. The
// kind decides whether the remote's driver can be set up, from which files
// and where they are staged.
#pragma once

#include <optional>

#include "installer/CInstallSystem.h"

namespace qor::installer {

enum class SystemKind {
  Unsupported = 0,  // the version query failed, or no row below fits
  Windows95 = 1,    // Windows 9x platform, version 4.0
  Windows98 = 2,    // Windows 9x platform, version 4.10, first edition
  Windows98SE = 3,  // Windows 9x platform, version 4.10, service-pack text " A..."
  WindowsMe = 4,    // Windows 9x platform, version 4.90
  WindowsNT = 5,    // NT platform, any version
  Linux = 6,        // Linux, any version: the kernel is the driver, udev grants access
};

SystemKind SystemKindOf(const std::optional<SystemVersion>& version);

}  // namespace qor::installer
