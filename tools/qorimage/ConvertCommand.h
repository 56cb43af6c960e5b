// qorimage convert IN OUT --to FMT: writes the image of one file in another format.
#pragma once

#include "tools/qorimage/Options.h"

namespace qorimage {

class ConvertCommand {
 public:
  explicit ConvertCommand(const Options& options) : m_options(options) {}
  // The exit status.
  int Run();

 private:
  const Options& m_options;
};

}  // namespace qorimage
