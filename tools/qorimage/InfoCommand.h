// qorimage info FILE: what an image file holds and its checksums.
#pragma once

#include "tools/qorimage/Options.h"

namespace qorimage {

class InfoCommand {
 public:
  explicit InfoCommand(const Options& options) : m_options(options) {}
  // The exit status.
  int Run();

 private:
  const Options& m_options;
};

}  // namespace qorimage
