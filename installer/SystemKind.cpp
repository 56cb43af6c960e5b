#include "installer/SystemKind.h"

namespace qor::installer {

SystemKind SystemKindOf(const std::optional<SystemVersion>& version) {
  if (!version) return SystemKind::Unsupported;
  switch (version->platform) {
    case Platform::Windows9x:
      if (version->major != 4) return SystemKind::Unsupported;
      if (version->minor == 0) return SystemKind::Windows95;
      if (version->minor == 90) return SystemKind::WindowsMe;
      if (version->minor == 10) {
        // Second Edition says so in the second character of its service-pack
        // text (" A "); an empty or one-character text is the first edition.
        const std::string& sp = version->servicePack;
        return sp.size() > 1 && sp[1] == 'A' ? SystemKind::Windows98SE : SystemKind::Windows98;
      }
      return SystemKind::Unsupported;
    case Platform::WindowsNT:
      return SystemKind::WindowsNT;
    case Platform::Linux:
      return SystemKind::Linux;
    case Platform::Win32s:
    case Platform::Other:
      break;
  }
  return SystemKind::Unsupported;
}

}  // namespace qor::installer
