// GNU-style argument parsing shared by the commands, and their error output.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct ParsedArgs {
  std::vector<std::string> positional;
  std::set<std::string> flags;                             // given flags, as "--json"
  std::map<std::string, std::vector<std::string>> values;  // option -> values in order
  bool help = false;
};

// Options may come anywhere; "--name=value" and "--name value" both work for
// the options of `valued`; "--" ends the options. An unknown option or a
// missing value returns false with `error` set.
bool ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& flags,
               const std::set<std::string>& valued, ParsedArgs& parsed, std::string& error);

// Prints "flashkeel-pack: <message>" on stderr and returns `status`.
int ReportError(std::string_view message, int status = kExitFailure);

// A usage error: the message and a hint at --help; returns kExitUsage.
int ReportUsage(std::string_view message);
