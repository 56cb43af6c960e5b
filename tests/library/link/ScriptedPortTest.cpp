// The scripted link that device-protocol tests run on: it must hold the host
// to the table and keep the link rules of CCommPort in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedPort.h"

namespace {

using Problems = std::vector<std::string>;

// Reads up to length bytes and cuts the string to the count Read reported; ok, when given,
// receives Read's own result.
std::string ReadText(ScriptedPort& port, int length, bool* ok = nullptr) {
  std::string buffer(static_cast<std::size_t>(length), '\0');
  int got = -1;
  const bool result = port.Read(buffer.data(), length, &got);
  if (ok) *ok = result;
  return buffer.substr(0, static_cast<std::size_t>(got));
}

TEST(ScriptedPort, HoldsTheHostToTheTable) {
  ExchangeScript script;
  // Expect and Give alternate host writes and remote replies. A write that differs from the
  // expected text is logged as a problem naming its step, and later reads get nothing.
  script.Expect("GPID\r\n").Give("PID: X\n\r").Expect("GBOV\r\n").Give("BOV: 1\n\r");
  ScriptedPort port(script);
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  EXPECT_TRUE(port.Write("GP", 2, nullptr));
  EXPECT_TRUE(port.Write("ID\r\n", 4, nullptr)) << "an expected text may come in pieces";
  EXPECT_EQ(ReadText(port, 8), "PID: X\n\r");
  EXPECT_EQ(script.Problems(), Problems{});

  int written = 0;
  EXPECT_TRUE(port.Write("GAPV\r\n", 6, &written)) << "the bytes went out; the script notes the fault";
  EXPECT_EQ(written, 6);
  ASSERT_EQ(script.Problems().size(), 1u);
  EXPECT_EQ(script.Problems()[0], R"(step 2: expected "GBOV\r\n", the host wrote "GAPV\r\n")");
  bool ok = true;
  EXPECT_EQ(ReadText(port, 8, &ok), "") << "a derailed remote says nothing more";
  EXPECT_FALSE(ok);
  EXPECT_FALSE(script.Finished());
  EXPECT_EQ(script.Written(), "GPID\r\nGAPV\r\n");
}

TEST(ScriptedPort, WaitsAreVirtualAndFaultsHappenInTime) {
  ExchangeScript script;
  // Time is virtual, so script.Now() moves with waits, not the clock. The first read times out at
  // 100, before the reply due at 300. ShortRead ends the next read at "late" though "rest"
  // follows. CloseLink fails the last read at 350 without waiting its time-out, and the port
  // cannot be opened again.
  script.Expect("A").Delay(300).Give("late").ShortRead().Give("rest").Delay(50).CloseLink();
  ScriptedPort port(script);
  ASSERT_TRUE(port.Open(1, 100, 19200));
  ASSERT_TRUE(port.Write("A", 1, nullptr));
  bool ok = true;
  EXPECT_EQ(ReadText(port, 4, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(script.Now(), 100u) << "a silent read waits its time-out";
  ASSERT_TRUE(port.SetTimeout(1000, nullptr));
  EXPECT_EQ(ReadText(port, 8, &ok), "late") << "a short read ends the read although more is there";
  EXPECT_FALSE(ok);
  EXPECT_EQ(script.Now(), 300u);
  char buffer[8];
  EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), 4);
  EXPECT_EQ(script.Now(), 300u) << "ReadAvailable does not wait";
  EXPECT_TRUE(port.IsAlive());
  EXPECT_EQ(ReadText(port, 8, &ok), "") << "the link goes away";
  EXPECT_FALSE(ok);
  EXPECT_EQ(script.Now(), 350u) << "at once, not after the time-out";
  EXPECT_FALSE(port.IsAlive());
  EXPECT_FALSE(port.Write("B", 1, nullptr));
  EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), -1);
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.Open(1, 100, 19200));
  EXPECT_TRUE(script.Finished());
}

// kTransfer reads keep chunk bounds the way the USB pipe port does. Silence makes the remote
// accept any write unchecked, and the read that finds nothing left waits until virtual time 1000.
TEST(ScriptedPort, TransferRuleTakesFromOneChunkAndHoldsItsRest) {
  ExchangeScript script;
  script.Give("abcdef").Give("gh").Give("ijk").Delay(10).Silence();
  ScriptedPort port(script, ScriptedPort::Reads::kTransfer);
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  bool ok = false;
  EXPECT_EQ(ReadText(port, 4, &ok), "abcd");
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadText(port, 10, &ok), "ef") << "the rest of the chunk, alone";
  EXPECT_TRUE(ok);
  EXPECT_EQ(port.ReadByte(), 'g');
  port.DropHeldInput();
  EXPECT_EQ(ReadText(port, 10, &ok), "ijk");
  EXPECT_EQ(ReadText(port, 10, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(script.Now(), 1000u);
  EXPECT_TRUE(port.Write("anything", 8, nullptr)) << "a silent remote takes every write unchecked";
  EXPECT_EQ(script.Problems(), Problems{});
  EXPECT_EQ(script.Written(), "anything");
}

}  // namespace
