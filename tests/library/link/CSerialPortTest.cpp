/*
 * Tests CSerialPort against a pseudo-terminal peer. Each fixture test gets a PtyPeer for port 1
 * and a fresh, closed port. It opens the port with a port number, a read time-out in milliseconds
 * and a baud rate, then checks what the peer's slave side sees or sends. Timing checks measure
 * with the scaled tick count and use wide upper bounds, so they only show that a call waited its
 * time-out or returned well before it. Tests that point QORCOM_COM<n> at a path unset it again
 * once done with it.
 */
#include "library/link/CSerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "PtyPeer.h"
#include "Waiting.h"
#include "platform/Clock.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed scaled milliseconds of `f`.
template <class F>
std::uint32_t Timed(F&& f) {
  const std::uint32_t start = qor::platform::TickCount();
  f();
  return qor::platform::TickCount() - start;
}

// peer is declared before port, so it is built first and destroyed last: the pseudo-terminal for
// port 1 exists before any Open and outlives the port.
class SerialPortTest : public ::testing::Test {
 protected:
  PtyPeer peer{1};
  CSerialPort port;
};

TEST_F(SerialPortTest, OpenAppliesTheCommandLineSettings) {
  // Port 1 is opened with a 1000 ms time-out at 19200 baud. The slave's termios must then show raw
  // 8N1 with no hardware or software flow control, no echo and no canonical line editing.
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.PortNumber(), 1);
  const termios tio = peer.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&tio), B19200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
}

TEST_F(SerialPortTest, OpenOnAnOpenLinkChangesNothing) {
  // A second peer makes port 2 a real device, so the second Open returning true with port 1 and
  // 19200 still in place shows that an open link ignores it.
  PtyPeer other{2};
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  EXPECT_TRUE(port.Open(2, 1000, 115200));
  EXPECT_EQ(port.PortNumber(), 1);
  EXPECT_EQ(peer.SlaveSpeed(), B19200);
}

// A path that does not exist, port 0 and a negative port all fail and leave PortNumber at 0.
TEST(SerialPortOpen, MissingOrBusyPortsDoNotOpen) {
  setenv("QORCOM_COM7", "/nonexistent/tty", 1);
  CSerialPort missing;
  EXPECT_FALSE(missing.Open(7, 1000, 19200));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.PortNumber(), 0);
  EXPECT_FALSE(missing.Open(0, 1000, 19200));
  EXPECT_FALSE(missing.Open(-3, 1000, 19200));
  unsetenv("QORCOM_COM7");

  PtyPeer peer{1};
  CSerialPort first, second;
  ASSERT_TRUE(first.Open(1, 1000, 19200));
  // While first holds port 1, a second CSerialPort on the same port is refused.
  EXPECT_FALSE(second.Open(1, 1000, 19200)) << "a serial port has one user at a time";
}

// QORCOM_COM<n> may name anything; only a terminal is a serial port. The
// others stay closed and untouched: nothing written, nothing read.
TEST(SerialPortOpen, PathsThatAreNoTerminalDoNotOpen) {
  // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new directory's name.
  char pattern[] = "/tmp/qor-serial-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string file = dir + "/file";
  const std::string fifo = dir + "/fifo";
  {
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("unchanged", out);
    std::fclose(out);
  }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader end sees whether anything was written into the FIFO.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A regular file, a FIFO, a character device that is no terminal and a directory each stand for
  // port 7 in turn; a Write on the refused port must fail as well.
  for (const std::string& path : {file, fifo, std::string("/dev/null"), dir}) {
    SCOPED_TRACE(path);
    setenv("QORCOM_COM7", path.c_str(), 1);
    CSerialPort port;
    EXPECT_FALSE(port.Open(7, 1000, 19200));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.PortNumber(), 0);
    EXPECT_FALSE(port.Write("DUMMY\n", 6, nullptr));
  }
  unsetenv("QORCOM_COM7");
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "unchanged");
  char buffer[16];
  // On the non-blocking reader, 0 means no writer holds the FIFO open and nothing is buffered;
  // bytes left in it would give a positive count instead.
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 0) << "nothing went into the FIFO";
  close(reader);
  std::filesystem::remove_all(dir);
}

// On a never-opened port, bool calls return false and int calls return -1. Read still sets got to
// 0, Reopen does not open the port, and the peer reads nothing.
TEST_F(SerialPortTest, ClosedLinkRefusesEveryOperation) {
  char buffer[8];
  int got = -1;
  EXPECT_FALSE(port.Close());
  EXPECT_FALSE(port.Read(buffer, 1, &got));
  EXPECT_EQ(got, 0);
  EXPECT_EQ(port.ReadAvailable(buffer, 1), -1);
  EXPECT_EQ(port.ReadByte(), -1);
  EXPECT_FALSE(port.Write("x", 1, nullptr));
  EXPECT_FALSE(port.Purge(10));
  EXPECT_FALSE(port.SetTimeout(10, nullptr));
  EXPECT_FALSE(port.SendBreak(1));
  EXPECT_FALSE(port.ReadLine(buffer, sizeof buffer));
  EXPECT_FALSE(port.WaitForText("OK"));
  EXPECT_FALSE(port.Reopen());
  EXPECT_FALSE(port.IsOpen()) << "Reopen must not open a closed link";
  EXPECT_EQ(peer.ReadFor(20), "");
}

// Ten bytes against a request of 254: Read waits the whole 1000 ms time-out, then fails yet still
// reports the ten bytes in got. The bound of 990 leaves room for tick rounding.
TEST_F(SerialPortTest, ShortReadReturnsWhatArrivedAfterTheTimeout) {
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  peer.Write("0123456789");
  char buffer[254] = {};
  int got = 0;
  bool ok = true;
  const std::uint32_t elapsed = Timed([&] { ok = port.Read(buffer, 254, &got); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(got, 10);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_GE(elapsed, 990u);
  EXPECT_LT(elapsed, 9000u);
}

// Five requested bytes that were already sent make Read succeed long before its 9000 ms time-out.
TEST_F(SerialPortTest, FullReadReturnsAsSoonAsTheCountArrived) {
  ASSERT_TRUE(port.Open(1, 9000, 19200));
  peer.Write("ABCDE");
  char buffer[5];
  int got = 0;
  bool ok = false;
  const std::uint32_t elapsed = Timed([&] { ok = port.Read(buffer, 5, &got); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, 5);
  EXPECT_LT(elapsed, 4500u) << "well before the time-out";
}

// A time-out of 0 makes Read poll. Empty input gives got 0, and three bytes already held by the
// slave come back at once as a failed short read of 3.
TEST_F(SerialPortTest, TimeoutZeroReturnsAtOnceWithWhatIsBuffered) {
  ASSERT_TRUE(port.Open(1, 0, 19200));
  char buffer[16] = {};
  int got = -1;
  EXPECT_FALSE(port.Read(buffer, 16, &got));
  EXPECT_EQ(got, 0);
  peer.Write("abc");
  ASSERT_TRUE(peer.WaitSlaveHolds(3));
  const auto start = Clock::now();
  EXPECT_FALSE(port.Read(buffer, 16, &got));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "no waiting for more";
  EXPECT_EQ(got, 3);
}

// ReadAvailable returns at once with as many bytes as it took, capped at the given size, even
// under a 9000 ms time-out. Bytes beyond the size stay for the next call, as "hel" then "lo" show.
TEST_F(SerialPortTest, ReadAvailableTakesWhatIsBufferedWithoutWaiting) {
  ASSERT_TRUE(port.Open(1, 9000, 19200));
  char buffer[16] = {};
  int count = -1;
  const std::uint32_t elapsed = Timed([&] { count = port.ReadAvailable(buffer, 16); });
  EXPECT_EQ(count, 0);
  EXPECT_LT(elapsed, 4500u) << "no waiting for the time-out";
  peer.Write("hello");
  ASSERT_TRUE(peer.WaitSlaveHolds(5));
  EXPECT_EQ(port.ReadAvailable(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  EXPECT_EQ(port.ReadAvailable(buffer, 16), 2);
  EXPECT_EQ(std::string(buffer, 2), "lo");
  int previous = 0;
  // SetTimeout reporting 9000 here proves ReadAvailable left no changed time-out behind.
  ASSERT_TRUE(port.SetTimeout(1000, &previous));
  EXPECT_EQ(previous, 9000) << "the port's time-outs are left alone";
}

// SetTimeout reports the time-out in force before it. The empty one-byte Read that follows waits
// about the new 200 ms, not the old 9000.
TEST_F(SerialPortTest, SetTimeoutReportsThePreviousReadTimeout) {
  ASSERT_TRUE(port.Open(1, 9000, 19200));
  int previous = 0;
  ASSERT_TRUE(port.SetTimeout(200, &previous));
  EXPECT_EQ(previous, 9000);
  char c;
  const std::uint32_t elapsed = Timed([&] { port.Read(&c, 1, nullptr); });
  EXPECT_GE(elapsed, 190u);
  EXPECT_LT(elapsed, 4500u) << "the new time-out, not the old one";
  ASSERT_TRUE(port.SetTimeout(1000, &previous));
  EXPECT_EQ(previous, 200);
}

// 300 bytes sit unread in the slave. Purge must empty that input, let a later byte through, and
// leave the 1000 ms time-out from Open in force.
TEST_F(SerialPortTest, PurgeDiscardsPendingInputAndRestoresTheTimeout) {
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  peer.Write(std::string(300, 'j'));
  ASSERT_TRUE(peer.WaitSlaveHolds(300));
  EXPECT_TRUE(port.Purge(10));
  EXPECT_EQ(peer.SlaveHolds(), 0);
  peer.Write("X");
  EXPECT_EQ(port.ReadByte(), 'X');
  int previous = 0;
  port.SetTimeout(1000, &previous);
  EXPECT_EQ(previous, 1000);
}

TEST_F(SerialPortTest, WriteSendsEveryByte) {
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  int written = 0;
  // The explicit length of 8 keeps the leading NUL, so the check covers bytes 0x00 and 0xFF
  // passing through Write unchanged.
  const std::string data("\x00\x01\xFFhello", 8);
  EXPECT_TRUE(port.Write(data.data(), static_cast<int>(data.size()), &written));
  EXPECT_EQ(written, 8);
  EXPECT_EQ(peer.ReadExactly(8), data);
  EXPECT_TRUE(port.SendBreak(5));
}

// One ReadLine case: the bytes the peer sends, the size passed to ReadLine, the expected result
// and, when that is true, the expected text.
struct LineCase {
  const char* input;
  int size;
  bool ok;
  const char* line;
};

class ReadLineTest : public SerialPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineTest, EndsAtAPairOfDifferentLineEndBytes) {
  const LineCase& c = GetParam();
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  peer.Write(c.input);
  char buffer[32];
  // Filling the buffer with '#' makes a missing NUL terminator show up as an EXPECT_STREQ failure.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(port.ReadLine(buffer, c.size), c.ok);
  if (c.ok) {
    EXPECT_STREQ(buffer, c.line);
  }
}

// A line ends where an LF directly follows a CR, or a CR directly follows an LF. Line-end bytes
// that form no such pair are dropped, so "A\n\nB\r\r\nC" gives "AB". Size counts the NUL: 3 fits
// "AB" but not "ABC". Size 0 fails, and so does input with no pair.
INSTANTIATE_TEST_SUITE_P(Cases, ReadLineTest,
                         ::testing::Values(LineCase{"AB\r\nCD", 32, true, "AB"},
                                           LineCase{"A\rB\n\r", 32, true, "AB"},
                                           LineCase{"A\n\nB\r\r\nC", 32, true, "AB"},
                                           LineCase{"\n\r", 32, true, ""}, LineCase{"AB\n\r", 3, true, "AB"},
                                           LineCase{"ABC\r\n", 3, false, ""}, LineCase{"AB", 32, false, ""},
                                           LineCase{"AB\r\n", 0, false, ""}));

// In "OOK" the second O breaks the match begun by the first and is not tried again as a fresh
// start, so no "OK" is found. "xOK" then matches, and a null text fails.
TEST_F(SerialPortTest, WaitForTextDoesNotRecompareTheByteThatBrokeTheMatch) {
  ASSERT_TRUE(port.Open(1, 1000, 19200));
  peer.Write("OOK");
  EXPECT_FALSE(port.WaitForText("OK"));
  peer.Write("xOK");
  EXPECT_TRUE(port.WaitForText("OK"));
  EXPECT_FALSE(port.WaitForText(nullptr));
}

TEST_F(SerialPortTest, ReopenOpensTheRememberedPortAgain) {
  ASSERT_TRUE(port.Open(1, 200, 9600));
  // The slave ends up at 19200 after an Open at 9600, so Reopen opens the remembered port again
  // without the speed given to Open.
  ASSERT_TRUE(port.Reopen());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(peer.SlaveSpeed(), B19200);
}

TEST_F(SerialPortTest, ADeviceThatGoesAwayEndsAReadAtOnce) {
  // The other thread sends two bytes and closes the peer while Read is blocked on a 60 s time-out.
  // Read must then fail in well under half that time; later reads fail, but Close still succeeds.
  ASSERT_TRUE(port.Open(1, 60000, 19200));
  const pid_t reader = CurrentThreadId();
  std::thread vanish([this, reader] {
    // Waiting until the reader thread blocks makes the close land during Read rather than before
    // it starts.
    WaitUntilBlocked(reader);
    peer.Write("ab");
    peer.Close();
  });
  char buffer[254];
  int got = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(port.Read(buffer, 254, &got));
  vanish.join();
  EXPECT_LT(Clock::now() - start, qor::platform::ScaledDuration(60000) / 2)
      << "must not wait for the time-out";
  EXPECT_EQ(port.ReadByte(), -1);
  char line[16];
  EXPECT_FALSE(port.ReadLine(line, sizeof line));
  EXPECT_TRUE(port.Close());
}

// Ports 1 and 2 exist and port 3 points at a missing path, so the count stops at 2. A port held
// open by another CSerialPort still counts.
TEST(SerialPortCount, CountsUpToTheFirstMissingPort) {
  PtyPeer one{1}, two{2};
  setenv("QORCOM_COM3", "/nonexistent/tty", 1);
  CSerialPort port;
  EXPECT_EQ(port.CountDevices(), 2);
  // A port in use is present.
  CSerialPort user;
  ASSERT_TRUE(user.Open(2, 1000, 19200));
  EXPECT_EQ(port.CountDevices(), 2);
  unsetenv("QORCOM_COM3");
}

}  // namespace
