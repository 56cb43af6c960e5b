// The command line of qorsim: options in, a profile and line options out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/UsbIds.h"
#include "simulator/CRemoteProfile.h"

namespace qor::sim {

class CCommandLine {
 public:
  CRemoteProfile profile;
  enum class Device { kSerial, kPipe, kHid };
  Device device = Device::kSerial;
  std::string linkPath;
  std::string usbDir;  // empty: QORCOM_SIM_DIR
  bool pipeSecondClass = false;
  std::string pipeName = "remote";
  std::uint16_t hidVendorId = platform::kRemoteVendorId;
  std::uint16_t hidProductId = platform::kHidProductId1;
  std::string hidIndex = "0";
  std::string startupReport;
  bool hasStartupReport = false;
  bool pace = false;
  bool verbose = false;
  bool help = false;
  bool version = false;

  // Applies the arguments (without the program name) in the order given, a
  // later one overriding an earlier one. Returns an empty text, or what was
  // wrong with which argument, or with the flash the profile then describes
  // (FlashLayout.h).
  std::string Parse(const std::vector<std::string>& args);

  // The --help text.
  static std::string Usage();
};

}  // namespace qor::sim
