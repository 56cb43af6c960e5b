// qortool through its binary, against the simulated remote on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "RunCommand.h"
#include "SimUsbPeer.h"
#include "SimulatedSerialRemote.h"

namespace {

using qor::test::CommandResult;
using qor::test::RunCommand;

CommandResult Qortool(std::vector<std::string> args) {
  args.insert(args.begin(), QORTOOL_PATH);
  return RunCommand(args);
}

TEST(Qortool, HelpIsTheReadmeUsage) {
  const CommandResult help = Qortool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  std::ifstream in(QORTOOL_README);
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string text = readme.str();
  const std::string marker = "## Usage\n\n```\n";
  const std::size_t from = text.find(marker);
  ASSERT_NE(from, std::string::npos);
  const std::size_t begin = from + marker.size();
  EXPECT_EQ(text.substr(begin, text.find("```", begin) - begin), help.out);
}

TEST(Qortool, InfoBatteryAndIrCodesAgainstASerialRemote) {
  SimulatedSerialRemote sim;
  const CommandResult info = Qortool({"info"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("PID: Pellam\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Battery level: 85\n"), std::string::npos);
  EXPECT_EQ(Qortool({"--json", "battery"}).out, "{\"ok\": true, \"battery\": 85}\n");
  EXPECT_EQ(Qortool({"ir-send", "1", "2", "38000", "0a0b"}).exitCode, 0);
  ASSERT_EQ(sim.remote.IrCodes().size(), 1u);
  EXPECT_EQ(sim.remote.IrCodes()[0].data, (std::vector<std::uint8_t>{0x0a, 0x0b}));
  const CommandResult learn = Qortool({"ir-learn", "A"});
  EXPECT_EQ(learn.out, "0026006d00220002015800ac00160041\n");
}

TEST(Qortool, FailuresSayWhyAndExitNonZero) {
  SimulatedSerialRemote sim;
  sim.SetBehaviour([](qor::sim::CBehaviour& b) { b.silent = true; });
  const CommandResult silent = Qortool({"battery"});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_EQ(silent.err.substr(0, silent.err.find('\n') + 1),
            "qortool: battery level failed: Error 0030: An error occured when trying to send a command!\n");
  EXPECT_NE(silent.err.find("hint: the remote did not answer"), std::string::npos) << silent.err;
  setenv("QORCOM_COM7", "/nonexistent/tty", 1);
  const CommandResult missing = Qortool({"--port", "7", "battery"});
  EXPECT_NE(missing.err.find("hint: serial port 7 is /nonexistent/tty; set QORCOM_COM7"), std::string::npos)
      << missing.err;
  unsetenv("QORCOM_COM7");
  {
    SimUsbDir empty;
    const CommandResult usb = Qortool({"--type", "6", "battery"});
    EXPECT_NE(usb.err.find("start one with 'qorsim --pipe'"), std::string::npos) << usb.err;
  }
  const CommandResult json = Qortool({"--json", "--port", "7", "send", "GPID"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.out,
            "{\"ok\": false, \"operation\": \"send\", \"error\": \"Error 0010: Could not open the communication port!\"}\n");
  EXPECT_EQ(Qortool({}).exitCode, 2);
  EXPECT_EQ(Qortool({"ir-send", "1", "2", "3", "abc"}).exitCode, 2);
  EXPECT_EQ(Qortool({"--port", "0", "info"}).exitCode, 2);
}

}  // namespace
