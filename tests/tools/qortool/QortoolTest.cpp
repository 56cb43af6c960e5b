// qortool through its binary, against the simulated remote on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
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
  EXPECT_EQ(Qortool({"--json", "battery"}).out,
            "{\"verb\": \"battery\", \"ok\": true, \"error_code\": 0, \"error\": \"\", \"battery\": 85}\n");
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
  EXPECT_NE(
      missing.err.find("hint: serial port 7 is /nonexistent/tty, which does not exist; set QORCOM_COM7"),
      std::string::npos)
      << missing.err;
  // With --json the failure and its hint are one object on stdout.
  const CommandResult json = Qortool({"--json", "--port", "7", "send", "GPID"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(
      json.out,
      "{\"verb\": \"send\", \"ok\": false, \"error_code\": 10, \"error\": \"Error 0010: Could not open the "
      "communication port!\", \"hint\": \"serial port 7 is /nonexistent/tty, which does not exist; set "
      "QORCOM_COM7 to the remote's device (e.g. /dev/ttyUSB0), or choose another port with --port\"}\n");
  EXPECT_EQ(json.err, "");
  unsetenv("QORCOM_COM7");
  {
    SimUsbDir empty;
    const CommandResult usb = Qortool({"--type", "6", "battery"});
    EXPECT_NE(usb.err.find("start one with 'qorsim --pipe'"), std::string::npos) << usb.err;
  }
  EXPECT_EQ(Qortool({}).exitCode, 2);
  EXPECT_EQ(Qortool({"ir-send", "1", "2", "3", "abc"}).exitCode, 2);
  EXPECT_EQ(Qortool({"--port", "0", "info"}).exitCode, 2);
}

// A port whose path leads to something that is no terminal: the library
// refuses it (error 10) without writing to it, and the hint says what is there.
TEST(Qortool, SerialPathsThatAreNoTerminalAreRefusedUntouched) {
  char pattern[] = "/tmp/qortool-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string file = dir + "/file";
  std::ofstream(file) << "unchanged";
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifoReader, 0);
  // A device node of its own where the test may make one (mknod needs
  // privileges); the system's /dev/full otherwise, which only refuses writes.
  std::string node = dir + "/full";
  if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) node = "/dev/full";

  struct Case {
    std::string name;
    std::optional<std::string> value;  // of QORCOM_COM200; nullopt: unset
    std::string hint;                  // after "qortool: hint: "
  };
  const std::string advice =
      "; set QORCOM_COM200 to the remote's device (e.g. /dev/ttyUSB0), or choose "
      "another port with --port\n";
  const Case cases[] = {
      {"regular file", file,
       "serial port 200 is " + file + ", which is not a serial device but a regular file"},
      {"fifo", fifo, "serial port 200 is " + fifo + ", which is not a serial device but a FIFO"},
      {"directory", dir, "serial port 200 is " + dir + ", which is not a serial device but a directory"},
      {"device node", node,
       "serial port 200 is " + node + ", which is not a serial device (a character device, but no terminal)"},
      {"/dev/null", "/dev/null",
       "serial port 200 is /dev/null, which is not a serial device (a character device, but no terminal)"},
      {"missing", dir + "/tty", "serial port 200 is " + dir + "/tty, which does not exist"},
      {"empty", "",
       "QORCOM_COM200 is set but empty, so serial port 200 is /dev/ttyS199, which does not exist"},
      {"unset", std::nullopt, "serial port 200 is /dev/ttyS199, which does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) {
      setenv("QORCOM_COM200", c.value->c_str(), 1);
    } else {
      unsetenv("QORCOM_COM200");
    }
    const CommandResult r = Qortool({"--port", "200", "battery"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "qortool: battery level failed: Error 0010: Could not open the communication port!\n"
              "qortool: hint: " +
                  c.hint + advice);
  }
  unsetenv("QORCOM_COM200");
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "unchanged");
  char buffer[16];
  EXPECT_EQ(read(fifoReader, buffer, sizeof buffer), 0) << "nothing went into the FIFO";
  close(fifoReader);
  std::filesystem::remove_all(dir);
}

TEST(Qortool, WrongCommandLinesExitWithTwoBeforeAnythingIsSent) {
  SimulatedSerialRemote sim;
  const std::string types =
      "--type wants a device type from 0 to 7 (0 Ostra, 1 Salvi, 2 Vesko, 3 or 5 Pirel, 4 Ostrel, 6 Pellam, "
      "7 "
      "Ketrin), got ";
  const std::string code = "ir-send: the code must be hex digits, two for each byte (e.g. 0a1b2c): ";
  struct Case {
    std::vector<std::string> args;
    std::string error;  // after "qortool: "
  };
  const Case cases[] = {
      {{"--type", "99", "info"}, types + "'99'"},
      {{"--type", "-1", "info"}, types + "'-1'"},
      {{"-t", "8", "battery"}, types + "'8'"},
      {{"--type", "x", "battery"}, types + "'x'"},
      {{"--bogus"}, "unknown option '--bogus'. Try 'qortool --help'."},
      {{"-x", "info"}, "unknown option '-x'. Try 'qortool --help'."},
      {{"info", "--port"}, "unknown command or wrong arguments: info. Try 'qortool --help'."},
      {{"--port"}, "option '--port' needs a value. Try 'qortool --help'."},
      {{"ir-send", "99999999999", "1", "1", "00"},
       "ir-send: parameter 1 is out of range: 99999999999 (expected 0 to 4294967295)"},
      {{"ir-send", "1", "-1", "1", "00"},
       "ir-send: parameter 2 is out of range: -1 (expected 0 to 4294967295)"},
      {{"ir-send", "1", "2", "3k", "00"}, "ir-send: parameter 3 is not a number: '3k'"},
      {{"ir-send", "1", "2", "3", "zz"}, code + "'z' at position 1 is not a hex digit"},
      {{"ir-send", "1", "2", "3", "0a1"}, code + "3 hex digits are an odd number; each byte takes two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const CommandResult r = Qortool(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qortool: " + c.error + "\n");
  }
  EXPECT_EQ(sim.remote.Commands().size(), 0u) << "nothing reached the remote";
}

// The remote answered the first query of `info`, then went quiet: port and
// type are right, and the hint does not send the user after them.
TEST(Qortool, ALaterQueryThatFailsDoesNotBlamePortOrType) {
  SimulatedSerialRemote sim;
  sim.SetBehaviour([](qor::sim::CBehaviour& b) { b.ignore = {"GBOV"}; });
  const CommandResult r = Qortool({"info"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "qortool: boot information failed: no valid answer from the remote (it answered 1 earlier query)\n"
      "qortool: hint: the remote answered the 1 earlier query of this run, so port and type are right; was "
      "it switched off, unplugged or restarted, or is the line noisy (see Troubleshooting in qortool's "
      "README)? Run the command again.\n");
}

}  // namespace
