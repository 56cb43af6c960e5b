// The updater's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Answers given on the command line, for runs nobody attends.
struct TerminalAnswers {
  bool yes = false;               // Proceed in the versions, no-version and downgrade questions
  std::optional<int> keepConfig;  // kKeepConfigYes (--keep-config) or kKeepConfigNo (--replace-config)
  bool repairOk = false;          // wait for the boot loader at the reset-button dialog
};

struct TerminalOptions {
  bool help = false;
  bool version = false;
  bool cli = false;
  TerminalAnswers answers;
  int port = 1;
  int type = 6;
  std::string packagePath;  // empty: the program's own file
};

// GNU-style: options anywhere, "--name=value" or "--name value", "-p N",
// "--" ends the options. No operands are taken. False with `error` set on
// an unknown option, a missing or bad value, an operand, or answers that
// contradict each other.
bool ParseTerminalOptions(const std::vector<std::string>& args, TerminalOptions& options, std::string& error);
