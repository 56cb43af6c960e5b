// flashkeel-pack: builds and reads the update package of the Flashkeel
// updater. One class per command; this file only dispatches.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "CBuildCommand.h"
#include "CExtractCommand.h"
#include "CListCommand.h"
#include "CommandLine.h"
#include "Usage.h"

int main(int argc, char** argv) {
  // A reader of OUT or of standard output that goes away must not kill the
  // tool; the write reports the error instead.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return ReportUsage("missing command");
  const std::string& verb = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (verb == "-h" || verb == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (verb == "--version") {
    std::cout << kVersionText;
    return 0;
  }
  if (verb == "build") return CBuildCommand().Run(rest);
  if (verb == "list") return CListCommand().Run(rest);
  if (verb == "extract") return CExtractCommand().Run(rest);
  return ReportUsage("unknown command '" + verb + "'");
}
