// qortool's JSON through its binary: every string goes through one escaping,
// on every path, against the simulated remote on a pseudo-terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "RunCommand.h"
#include "SimulatedSerialRemote.h"

namespace {

using qor::sim::CRemoteProfile;
using qor::test::CommandResult;
using qor::test::RunCommand;

CommandResult Qortool(std::vector<std::string> args) {
  args.insert(args.begin(), QORTOOL_PATH);
  return RunCommand(args);
}

// The JSON line with its time taken out (it differs from run to run).
std::string WithoutSeconds(const std::string& json) {
  return std::regex_replace(json, std::regex(", \"seconds\": [0-9]+\\.[0-9]{3}\\}"), ", \"seconds\": S}");
}

// A quote, a backslash and control bytes, and how JSON writes them.
const std::string kOdd = "q\"b\\c\x01\td";
const std::string kOddInJson = "q\\\"b\\\\c\\u0001\\u0009d";

// The texts that reach qortool's JSON from outside, each carrying kOdd: a
// remote's reply and its boot loader's, the device path of a serial port,
// a file name in the advice after a failure. Query and transfer commands,
// success and failure: all of them come out escaped.
TEST(QortoolJson, EveryStringFromOutsideIsEscaped) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qortool-json-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string configuration = (folder / (kOdd + ".cf")).string();
  std::ofstream(configuration, std::ios::binary) << std::string(64, 'x');

  struct Case {
    std::string name;
    std::function<void(CRemoteProfile&)> remote;
    std::optional<std::string> port7;  // QORCOM_COM7, for --port 7
    std::vector<std::string> args;
    int exitCode;
    std::string expected;  // the line, its time as S
  };
  const Case cases[] = {
      {"a remote's reply",
       [](CRemoteProfile& p) { p.product = kOdd; },
       std::nullopt,
       {"--json", "send", "GPID"},
       0,
       "{\"verb\": \"send\", \"ok\": true, \"error_code\": 0, \"error\": \"\", \"reply\": \"PID: " +
           kOddInJson + "\\u000a\\u000d\"}\n"},
      {"a boot loader's identification",
       [](CRemoteProfile& p) {
         p.boot.startInBoot = true;
         p.boot.timeoutMs = 0;
         p.product = kOdd;
       },
       std::nullopt,
       {"--json", "boot-info"},
       0,
       "{\"verb\": \"boot-info\", \"ok\": true, \"error_code\": 0, \"error\": \"\", "
       "\"boot\": \"ProductID: " +
           kOddInJson + " , BootVersion: 234\", \"seconds\": S}\n"},
      {"a port's device path",
       [](CRemoteProfile&) {},
       "/nonexistent/" + kOdd,
       {"--json", "--port", "7", "battery"},
       1,
       "{\"verb\": \"battery\", \"ok\": false, \"error_code\": 10, "
       "\"error\": \"Error 0010: Could not open the communication port!\", "
       "\"hint\": \"serial port 7 is /nonexistent/" +
           kOddInJson +
           ", which does not exist; set QORCOM_COM7 to the remote's device (e.g. /dev/ttyUSB0), "
           "or choose another port with --port\", \"operation\": \"battery level\"}\n"},
      // Two hints, one per line: the remote's and the command's own.
      {"a file name in the advice",
       [](CRemoteProfile& p) { p.behaviour.silent = true; },
       std::nullopt,
       {"--json", "download-cf", configuration},
       1,
       "{\"verb\": \"download-cf\", \"ok\": false, \"error_code\": 30, "
       "\"error\": \"Error 0030: An error occured when trying to send a command!\", "
       "\"hint\": \"the remote did not answer on serial port 1 (PTY); is it switched on, connected to this "
       "port and running its application (not its boot loader)? Is --type 0 its model?\\u000a"
       "if the remote waits in its boot loader (after a failed or interrupted update), write it through the "
       "boot loader: qortool repair-cf '" +
           folder.string() + "/" + kOddInJson + ".cf'\", \"seconds\": S}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRemoteProfile profile;
    c.remote(profile);
    SimulatedSerialRemote sim(profile);
    if (c.port7) setenv("QORCOM_COM7", c.port7->c_str(), 1);
    const CommandResult r = Qortool(c.args);
    unsetenv("QORCOM_COM7");
    // The terminal's path differs from run to run.
    std::string out = WithoutSeconds(r.out);
    if (const std::size_t at = out.find(sim.pty.SlavePath()); at != std::string::npos)
      out.replace(at, sim.pty.SlavePath().size(), "PTY");
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
