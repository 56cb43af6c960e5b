// Line settings of a serial device on a real pseudo-terminal.
#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include "PtyPeer.h"

namespace {

using qor::platform::LineSettings;
using qor::platform::OpenResult;
using qor::platform::Parity;
using qor::platform::SerialDevice;

TEST(SerialDeviceOnPty, OddParitySetAgainOnAPortThatAlreadyHasItStillSucceeds) {
  // A pseudo-terminal keeps no parity bit, and the C library reports EINVAL
  // when that bit was the only change: the rate and the rest still apply.
  PtyPeer peer{1};
  LineSettings line;
  line.baud = 115200;
  line.parity = Parity::Odd;
  for (int round = 0; round < 3; ++round) {
    SerialDevice device;
    ASSERT_EQ(device.Open("COM1"), OpenResult::Ok);
    EXPECT_TRUE(device.SetLineSettings(line)) << "round " << round;
    LineSettings applied;
    ASSERT_TRUE(device.GetLineSettings(&applied));
    EXPECT_EQ(applied.baud, 115200u);
  }
  line.baud = 12345;  // a rate the terminal layer lacks is still refused
  SerialDevice device;
  ASSERT_EQ(device.Open("COM1"), OpenResult::Ok);
  EXPECT_FALSE(device.SetLineSettings(line));
}

}  // namespace
