// flashkeel-pack extract FILE PRODUCT DIR [--json]: the updater's own
// selection and extraction, its two files copied to DIR.
#pragma once

#include <string>
#include <vector>

class CExtractCommand {
 public:
  int Run(const std::vector<std::string>& args);
};
