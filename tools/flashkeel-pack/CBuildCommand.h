// flashkeel-pack build IN OUT --entry FIELDS...: a copy of a program with a
// package appended.
#pragma once

#include <string>
#include <vector>

class CBuildCommand {
 public:
  int Run(const std::vector<std::string>& args);
};
