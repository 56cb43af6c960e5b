/*
 * Splits a subcommand's arguments into positionals, on/off flags, repeatable valued options and a
 * help request, and supplies the two ways each command reports trouble on standard error. Parsing
 * stops at the first unknown option or valued option without a value, with the reason in `error`.
 */
#include "CommandLine.h"

#include <iostream>

bool ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& flags,
               const std::set<std::string>& valued, ParsedArgs& parsed, std::string& error) {
  // Clearing first means nothing from an earlier use of `parsed` survives.
  parsed = ParsedArgs{};
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and anything not starting with '-' is positional, and after "--" every argument
    // is.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      continue;
    }
    // "--entry=a" gives name "--entry" and value "a"; "--entry a" takes the next argument even
    // when it starts with '-'.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (valued.count(name)) {
      if (equals != std::string::npos) {
        parsed.values[name].push_back(arg.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        parsed.values[name].push_back(args[++i]);
      } else {
        error = "option " + name + " needs a value";
        return false;
      }
    } else if (flags.count(name) && equals == std::string::npos) {
      parsed.flags.insert(name);
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  return true;
}

int ReportError(std::string_view message, int status) {
  std::cerr << "flashkeel-pack: " << message << '\n';
  return status;
}

int ReportUsage(std::string_view message) {
  std::cerr << "flashkeel-pack: " << message << " (see flashkeel-pack --help)\n";
  return kExitUsage;
}
