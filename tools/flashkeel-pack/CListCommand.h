// flashkeel-pack list FILE [--json]: the package table of any file.
#pragma once

#include <string>
#include <vector>

class CListCommand {
 public:
  int Run(const std::vector<std::string>& args);
};
