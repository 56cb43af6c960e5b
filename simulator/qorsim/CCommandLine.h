// The command line of qorsim: options in, a profile and line options out.
#pragma once

#include <string>
#include <vector>

#include "simulator/CRemoteProfile.h"

namespace qor::sim {

class CCommandLine {
 public:
  CRemoteProfile profile;
  std::string linkPath;
  std::string startupReport;
  bool hasStartupReport = false;
  bool pace = false;
  bool verbose = false;
  bool help = false;
  bool version = false;

  // Applies the arguments (without the program name) in the order given, a
  // later one overriding an earlier one. Returns an empty text, or what was
  // wrong with which argument.
  std::string Parse(const std::vector<std::string>& args);

  // The --help text.
  static std::string Usage();
};

}  // namespace qor::sim
