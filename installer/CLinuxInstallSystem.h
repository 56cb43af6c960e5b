// CInstallSystem on Linux. The kernel drives the remotes (hidraw, usbfs for
// libusb); what the installer sets up is access to them: it stages the udev
// rules file in udev's rules directory and has udev reload its rules and
// replay the events of the USB and hidraw devices already present.
#pragma once

#include "installer/CInstallSystem.h"

namespace qor::installer {

// Names another directory to stage the rules file in (for tests and for
// packagers); unset or empty means /etc/udev/rules.d.
constexpr const char* kRulesDirVariable = "QORUSBINSTALL_RULES_DIR";
constexpr const char* kDefaultRulesDir = "/etc/udev/rules.d";

class CLinuxInstallSystem : public CInstallSystem {
 public:
  // Linux with the kernel's release numbers; nothing when uname fails.
  std::optional<SystemVersion> Version() override;
  std::optional<std::string> FullPath(const std::string& name) override;
  bool IsReadableFile(const std::string& path) override;
  // UdevRulesDirectory only (the other places are Windows'): the directory
  // in QORUSBINSTALL_RULES_DIR, else /etc/udev/rules.d.
  std::optional<std::string> StagingDirectory(StagingPlace place) override;
  // Writes a hidden temporary file beside `to` (udev reads only *.rules) and
  // renames it over `to`, so udev never sees half a file; mode 0644.
  CopyResult Copy(const std::string& from, const std::string& to) override;
  // Runs "udevadm control --reload-rules", then "udevadm trigger" for the usb
  // and hidraw subsystems (udevadm found through PATH), and waits for both.
  RegisterResult Register(const std::string& path) override;
};

}  // namespace qor::installer
