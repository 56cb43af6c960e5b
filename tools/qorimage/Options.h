// The command line of qorimage: GNU long options in any place, operands in
// order (the command first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorimage {

struct Options {
  std::vector<std::string> operands;
  std::string to;
  std::string from;
  std::optional<std::uint32_t> address;
  bool strict = false;
  bool json = false;
  bool help = false;
  bool version = false;

  // Fills the options from argv; returns "" or a one-line reason.
  std::string Parse(int argc, char** argv);
};

// "123" or "0x7B" up to 0xFFFFFFFF.
std::optional<std::uint32_t> ParseAddress(const std::string& text);

}  // namespace qorimage
