// qorimage: inspects and converts firmware image files with the library's
// own image code.
#include <csignal>
#include <cstdio>

#include "tools/qorimage/ConvertCommand.h"
#include "tools/qorimage/InfoCommand.h"
#include "tools/qorimage/Options.h"
#include "tools/qorimage/Report.h"
#include "tools/qorimage/Usage.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill us; writes report the error instead.
  std::signal(SIGPIPE, SIG_IGN);

  qorimage::Options options;
  const std::string error = options.Parse(argc, argv);
  if (!error.empty()) return qorimage::UsageError(error);
  if (options.help) {
    std::fputs(qorimage::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("qorimage %s\n", QORIMAGE_VERSION);
    return 0;
  }
  if (options.operands.empty()) return qorimage::UsageError("expected a command: info or convert");
  const std::string& command = options.operands[0];
  if (command == "info") return qorimage::InfoCommand(options).Run();
  if (command == "convert") return qorimage::ConvertCommand(options).Run();
  return qorimage::UsageError("unknown command '" + command + "', expected info or convert");
}
