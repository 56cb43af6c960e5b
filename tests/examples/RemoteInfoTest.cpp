// The example program of the public interface through its binary, against
// the simulated remote on a pseudo-terminal and on its own USB driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "RunCommand.h"
#include "SimulatedSerialRemote.h"
#include "SimulatedUsbRemote.h"

namespace {

using qor::test::CommandResult;
using qor::test::RunCommand;

// The serial remote lives in its own scope, so it is gone before the USB remote starts. Run
// without arguments, the program reaches it with its default profile, which answers Pellam and 85.
TEST(RemoteInfo, PrintsTheProductAndBatteryLevelOfASerialAndAUsbRemote) {
  {
    SimulatedSerialRemote sim;
    const CommandResult r = RunCommand({REMOTE_INFO_PATH});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "PID: Pellam\nBattery level: 85\n");
  }
  qor::sim::CRemoteProfile profile;
  profile.product = "Ketrin";
  profile.battery = 42;
  SimulatedUsbRemote sim(SimulatedUsbRemote::Kind::kPipe, profile);
  const CommandResult r = RunCommand({REMOTE_INFO_PATH, "1", "7"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "PID: Ketrin\nBattery level: 42\n");
}

// QORCOM_COM7 points port 7 at a path that does not exist, so the open fails with Error 0010. The
// variable is unset right after that run so it cannot affect later runs.
TEST(RemoteInfo, SaysTheLibrarysErrorTextWhenTheRemoteCannotBeReached) {
  setenv("QORCOM_COM7", "/nonexistent/tty", 1);
  const CommandResult missing = RunCommand({REMOTE_INFO_PATH, "7"});
  unsetenv("QORCOM_COM7");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "remote_info: product information: Error 0010: Could not open the communication port!\n");

  SimulatedSerialRemote sim;
  // A silent remote lets the port open but never answers, which gives Error 0030 instead of 0010.
  sim.SetBehaviour([](qor::sim::CBehaviour& b) { b.silent = true; });
  const CommandResult silent = RunCommand({REMOTE_INFO_PATH});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_EQ(
      silent.err,
      "remote_info: product information: Error 0030: An error occured when trying to send a command!\n");
}

}  // namespace
