// The flash module's link layer: parameter checks, the tick bookkeeping step
// by step, and the three link kinds against real peers (a pseudo-terminal,
// the simulated USB back-end's pipe and HID devices), with and without the
// link thread; the traffic trace.
#include "library/flash/CHexloadLink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "PtyPeer.h"
#include "SimUsbPeer.h"
#include "platform/Clock.h"
#include "platform/UsbIds.h"

namespace {

using namespace qor::platform;
using Bytes = std::vector<std::uint8_t>;

// The identify command in frame mode 0, as the serial boot loader sees it.
const Bytes kFrame = {0x68, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0x16};

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void Put(CHexloadLink& link, const Bytes& bytes) {
  for (std::uint8_t b : bytes) link.PutByte(b);
}

class LinkTest : public ::testing::Test {
 protected:
  RecordingClient client;
  CFlashReporter reporter;
  TraceRecorder trace;
  CHexloadLink link{client, reporter};
  void SetUp() override { reporter.SetSink(&trace); }
  void TearDown() override { reporter.SetSink(nullptr); }
};

// ---------------------------------------------------------------------------
// Parameters and bookkeeping

TEST(LinkParameters, RateIsCheckedBeforePort) {
  struct Case {
    int port, baud;
    const char* error;
  };
  const Case cases[] = {
      {0, 1200, nullptr},
      {15, 115200, nullptr},
      {1, 2400, nullptr},
      {1, 4800, nullptr},
      {1, 9600, nullptr},
      {1, 19200, nullptr},
      {1, 38400, nullptr},
      {1, 57600, nullptr},
      {16, 115200, "HEXLOAD_InitCom: Illegal COM-Port"},
      {-1, 9600, "HEXLOAD_InitCom: Illegal COM-Port"},
      {1, 0, "Illegal BaudRate"},
      {1, 14400, "Illegal BaudRate"},
      {1, 230400, "Illegal BaudRate"},
      {16, 1234, "Illegal BaudRate"},
  };
  for (const Case& c : cases) {
    const char* error = CHexloadLink::CheckComParameters(c.port, c.baud);
    if (c.error == nullptr) {
      EXPECT_EQ(error, nullptr) << c.port << " " << c.baud;
    } else {
      EXPECT_STREQ(error, c.error) << c.port << " " << c.baud;
    }
  }
}

TEST_F(LinkTest, RefusedStartOpensNothingAndStartsNoThread) {
  HiddenSerialPorts hidden;
  PtyPeer pty(1);
  link.SetLinkCom();
  EXPECT_STREQ(link.StartCom(16, 1234), "Illegal BaudRate");
  EXPECT_STREQ(link.StartCom(16, 19200), "HEXLOAD_InitCom: Illegal COM-Port");
  EXPECT_FALSE(link.ThreadRunning());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(trace.Text(), "");
}

TEST_F(LinkTest, StateAtConstruction) {
  EXPECT_EQ(link.LinkKind(), HEXLOAD_LINK_FULLUSB);
  EXPECT_EQ(link.FullUsbVariant(), 1);
  EXPECT_EQ(link.TickPeriod(), 50);
  EXPECT_EQ(link.UsbReadTimeout(), 400);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(link.ThreadRunning());
}

// Serial without a port: the step still keeps the protocol's clock.
TEST_F(LinkTest, TicksEveryPeriodAndDropsTheTicksItMissed) {
  link.SetLinkCom();
  link.BeginTicks(1000);
  struct Step {
    std::uint32_t at;  // ms after the start
    int ticks;         // ticks in all after this step
  };
  const Step steps[] = {
      {0, 0},   {30, 0},  {50, 0},                       // a tick is due only once more than a period passed
      {51, 1},  {60, 1},  {101, 2}, {150, 2}, {165, 3},  // 15 ms late: kept, the next tick is due after 200
      {201, 4}, {400, 5},                                // 199 ms late: one tick, the missed ones are dropped
      {449, 5}, {451, 6},                                // and the period counts from 400 again
      {520, 7},                                          // 20 ms late is within the limit: the schedule stays
      {551, 8},
  };
  for (const Step& s : steps) {
    link.PollStep(1000 + s.at);
    EXPECT_EQ(client.ticks.load(), s.ticks) << "at " << s.at;
  }
  EXPECT_EQ(client.cancels.load(), 0);
}

TEST_F(LinkTest, FullUsbStepIsOneTickWhateverTheTime) {
  link.SetUsbReadTimeout(0);  // no pipe: each step waits one (empty) read period
  link.BeginTicks(0);
  for (std::uint32_t now : {0u, 0u, 1u}) link.PollStep(now);
  EXPECT_EQ(client.ticks.load(), 3);
}

TEST_F(LinkTest, TransmitBufferKeepsTheFirst4120Bytes) {
  for (int i = 0; i < 5000; ++i) link.PutByte(static_cast<std::uint8_t>(i));
  EXPECT_EQ(link.TransmitCount(), 4120);
  link.DiscardBuffer();
  EXPECT_EQ(link.TransmitCount(), 0);
  link.SendBuffer();  // empty: nothing at all
  EXPECT_EQ(trace.Text(), "");
}

// ---------------------------------------------------------------------------
// Serial ports on pseudo-terminals

TEST_F(LinkTest, SerialTransmitIsCutAt4120BytesOnTheLine) {
  HiddenSerialPorts hidden;
  PtyPeer pty(1);
  link.SetLinkCom();
  link.Configure(1, 115200);
  ASSERT_EQ(link.OpenPorts(), nullptr);
  Bytes sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
  Put(link, sent);
  link.SendBuffer();
  std::string got = pty.ReadExactly(4120);
  // What the line did not take at once goes out with the following steps.
  link.BeginTicks(0);
  for (std::uint32_t now = 0; got.size() < 4120 && now < 5000; ++now) {
    link.PollStep(now);
    got += pty.ReadFor(1, 10);
  }
  got += pty.ReadFor(50);
  EXPECT_EQ(got, std::string(sent.begin(), sent.begin() + 4120));
  EXPECT_NE(trace.Text().find("  4120 >>>> 00 07 0E"), std::string::npos);
}

TEST_F(LinkTest, PortZeroOpensEveryPresentSerialPortAndReadsThemInSlotOrder) {
  HiddenSerialPorts hidden;
  PtyPeer second(2);
  PtyPeer fifth(5);
  link.SetLinkCom();
  link.Configure(0, 19200);
  ASSERT_EQ(link.OpenPorts(), nullptr);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.OpenSerialPortCount(), 2);
  const std::string text = trace.Text();
  EXPECT_EQ(Count(text, " COM Port 2 open\r\n"), 1);
  EXPECT_EQ(Count(text, " COM Port 5 open\r\n"), 1);
  EXPECT_EQ(Count(text, "Can not open com-port\r\n"), 13);
  EXPECT_EQ(Count(text, "open\r\n"), 2);

  // Every frame goes out on every port.
  Put(link, kFrame);
  link.SendBuffer();
  EXPECT_EQ(second.ReadExactly(kFrame.size()), Text(kFrame));
  EXPECT_EQ(fifth.ReadExactly(kFrame.size()), Text(kFrame));

  // A port further down is read when the ones before it are quiet.
  fifth.Write("B");
  std::uint8_t buffer[16];
  int got = 0;
  ASSERT_TRUE(WaitUntil([&] { return (got = link.ReadPorts(buffer, sizeof buffer)) > 0; }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(got)), "B");

  // With data on both, the first port in slot order wins.
  const auto readable = [](const PtyPeer& pty) {
    const int fd = ::open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    pollfd p{fd, POLLIN, 0};
    const bool ready = ::poll(&p, 1, 5000) == 1;
    ::close(fd);
    return ready;
  };
  fifth.Write("C");
  second.Write("A");
  ASSERT_TRUE(readable(second));
  ASSERT_TRUE(readable(fifth));
  EXPECT_EQ(link.ReadPorts(buffer, sizeof buffer), 1);
  EXPECT_EQ(buffer[0], 'A');
  EXPECT_EQ(link.ReadPorts(buffer, sizeof buffer), 1);
  EXPECT_EQ(buffer[0], 'C');

  link.ClosePorts();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.OpenSerialPortCount(), 0);
}

TEST_F(LinkTest, NamedSerialPortThatIsNotThereIsReported) {
  HiddenSerialPorts hidden;
  PtyPeer other(2);
  link.SetLinkCom();
  link.Configure(1, 19200);
  EXPECT_STREQ(link.OpenPorts(), "None of the selected com ports is available !");
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(trace.Text(), "Can not open com-port\r\n");
}

TEST_F(LinkTest, SerialPortThatIsNoTerminalIsAComPortProblemAndStaysClosed) {
  HiddenSerialPorts hidden;
  setenv("QORCOM_COM4", "/dev/null", 1);
  link.SetLinkCom();
  link.Configure(4, 19200);
  EXPECT_STREQ(link.OpenPorts(), "None of the selected com ports is available !");
  EXPECT_EQ(trace.Text(), "Com-port problem\r\n");
  EXPECT_EQ(link.OpenSerialPortCount(), 0);
}

// The line does not take the frames as fast as they come: each frame still
// leaves whole and in order, none overwritten by the next.
TEST_F(LinkTest, SerialFramesQueuedBehindASlowLineLeaveWholeAndInOrder) {
  HiddenSerialPorts hidden;
  PtyPeer pty(1);
  link.SetLinkCom();
  link.Configure(1, 115200);
  ASSERT_EQ(link.OpenPorts(), nullptr);
  std::string expected;
  int frames = 0;
  // Fill the line until it holds bytes back, then two frames more.
  for (int extra = 2; frames < 40 && extra > 0; ++frames) {
    const Bytes frame(1000, static_cast<std::uint8_t>('a' + frames % 26));
    Put(link, frame);
    link.SendBuffer();
    expected += Text(frame);
    if (link.SerialBytesHeldBack(1) > 0) --extra;
  }
  ASSERT_GT(link.SerialBytesHeldBack(1), 0u) << "the pseudo-terminal took " << frames << " frames at once";
  std::string got;
  link.BeginTicks(0);
  for (std::uint32_t now = 0; got.size() < expected.size() && now < 20000; ++now) {
    got += pty.ReadFor(1, 20);
    link.PollStep(now);
  }
  got += pty.ReadFor(50);
  EXPECT_EQ(link.SerialBytesHeldBack(1), 0u);
  EXPECT_EQ(got, expected);
}

// The link thread on a pseudo-terminal: the boot loader's line format, frames
// both ways, a rate change picked up by the running thread, the stop.
TEST_F(LinkTest, ThreadOnSerialCarriesBytesBothWaysAndFollowsARateChange) {
  HiddenSerialPorts hidden;
  PtyPeer pty(3);
  link.SetLinkCom();
  std::atomic<bool> sendFrame{true};
  client.OnTick([&] {
    if (!sendFrame.exchange(false)) return;
    Put(link, kFrame);
    link.SendBuffer();
  });
  ASSERT_EQ(link.StartCom(3, 115200), nullptr);
  EXPECT_TRUE(link.ThreadRunning());

  const termios line = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B115200));
  EXPECT_NE(line.c_cflag & PARODD, 0u) << "odd parity";
  EXPECT_EQ(line.c_cflag & (CSTOPB | CRTSCTS), 0u) << "one stop bit, no hardware flow control";
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u) << "no XON/XOFF";

  EXPECT_EQ(pty.ReadExactly(kFrame.size()), Text(kFrame));
  pty.Write("\x90\x68\x01");
  ASSERT_TRUE(WaitUntil([&] { return client.Bytes().size() == 3; }));
  EXPECT_EQ(client.Bytes(), (Bytes{0x90, 0x68, 0x01}));
  EXPECT_TRUE(client.Chunks().empty()) << "serial frames are assembled across reads";

  // A second start keeps the running thread; it reopens at the new rate.
  ASSERT_EQ(link.StartCom(3, 19200), nullptr);
  EXPECT_TRUE(link.ThreadRunning());
  EXPECT_TRUE(link.IsOpen());
  const termios changed = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&changed), static_cast<speed_t>(B19200));
  EXPECT_EQ(link.TickPeriod(), 1210000 / 19200 + 10);
  EXPECT_NE(trace.Text().find("Baudrate changed detected: 115200 baud -->  19200"), std::string::npos);
  sendFrame = true;
  EXPECT_EQ(pty.ReadExactly(kFrame.size()), Text(kFrame));

  // A start with nothing changed is answered at once by the same thread.
  EXPECT_EQ(link.StartCom(3, 19200), nullptr);

  const int cancelsBefore = client.cancels.load();
  EXPECT_EQ(link.ExitCom(), nullptr);
  EXPECT_EQ(client.cancels.load(), cancelsBefore + 1);
  EXPECT_FALSE(link.ThreadRunning());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(trace.Text().ends_with("\r\n\r\n All communication ports are closed \r\n\r\n"));

  EXPECT_STREQ(link.ExitCom(), "No thread to terminate");
  EXPECT_EQ(client.cancels.load(), cancelsBefore + 2);
}

TEST_F(LinkTest, SecondStartOnAnotherSerialPortMovesTheRunningThreadThere) {
  HiddenSerialPorts hidden;
  PtyPeer first(1);
  PtyPeer second(2);
  link.SetLinkCom();
  ASSERT_EQ(link.StartCom(1, 9600), nullptr);
  ASSERT_EQ(link.StartCom(2, 9600), nullptr);
  EXPECT_EQ(link.OpenSerialPortCount(), 1);
  client.OnTick([&] {
    Put(link, kFrame);
    link.SendBuffer();
  });
  EXPECT_EQ(second.ReadExactly(kFrame.size()), Text(kFrame));
  EXPECT_EQ(link.TickPeriod(), 1210000 / 9600 + 10) << "a port change recomputes the period too";
  // When the new port is not there the start says so; the thread stays.
  EXPECT_STREQ(link.StartCom(7, 9600), "None of the selected com ports is available !");
  EXPECT_TRUE(link.ThreadRunning());
  EXPECT_EQ(link.ExitCom(), nullptr);
}

// The target kind is chosen before each start, also while a thread still
// runs from an earlier one: the thread moves to the new kind of link.
TEST_F(LinkTest, SecondStartOnAnotherLinkKindMovesTheRunningThreadThere) {
  HiddenSerialPorts hidden;
  PtyPeer pty(1);
  SimUsbDir dir;
  SimPipePeer remote(dir.Path(), kPipeClassSecondGuid, "dev0");
  link.SetLinkCom();
  ASSERT_EQ(link.StartCom(1, 57600), nullptr);
  link.SetLinkFullUsb(1);
  ASSERT_EQ(link.StartCom(1, 57600), nullptr);
  EXPECT_TRUE(link.ThreadRunning());
  EXPECT_EQ(link.OpenSerialPortCount(), 0);
  ASSERT_TRUE(remote.WaitConnected('0'));
  client.OnTick([&] {
    Put(link, kFrame);
    link.SendBuffer();
  });
  const auto sent = remote.ReceiveTransfer();
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, kFrame);
  EXPECT_EQ(link.ExitCom(), nullptr);
  EXPECT_EQ(Count(trace.Text(), " FULL USB Device open\r\n"), 1);
}

TEST_F(LinkTest, StartWithoutAnyPortStartsNoThread) {
  HiddenSerialPorts hidden;
  link.SetLinkCom();
  EXPECT_STREQ(link.StartCom(0, 19200), "None of the selected com ports is available !");
  EXPECT_FALSE(link.ThreadRunning());
  EXPECT_EQ(Count(trace.Text(), "Can not open com-port\r\n"), 15);
}

// ---------------------------------------------------------------------------
// USB HID

class HidLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    link.SetLinkHid();
    link.Configure(1, 115200);
  }
  static Bytes InputReport(const Bytes& data) {
    Bytes report(33, 0);
    report[2] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), report.begin() + 3);
    return report;
  }

  SimUsbDir dir;
  SimHidPeer remote{dir.Path(), kRemoteVendorId, kHidProductId1};
};

TEST_F(HidLinkTest, OpensWithTheBootLoadersFormatAndCarriesBytesAtTicks) {
  ASSERT_EQ(link.OpenPorts(), nullptr);
  // Input right away: five quiet seconds would count as a remote that is gone.
  ASSERT_TRUE(remote.SendInputReport(InputReport({0x68, 0x00, 0x00, 0x68, 0x80})));
  EXPECT_EQ(trace.Text(), " USB Device 1 open\r\n");
  // The HID link's own format report (8N1), then the boot loader's: 115200
  // baud, 8 data bits, odd parity, one stop bit.
  const auto first = remote.ReceiveFeatureReport();
  const auto second = remote.ReceiveFeatureReport();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, (Bytes{0x00, 0x00, 0xC2, 0x01, 0x00, 0x03}));
  EXPECT_EQ(*second, (Bytes{0x00, 0x00, 0xC2, 0x01, 0x00, 0x33}));

  Put(link, kFrame);
  link.SendBuffer();
  const auto report = remote.ReceiveOutputReport();
  ASSERT_TRUE(report);
  ASSERT_EQ(report->size(), 33u);
  EXPECT_EQ((*report)[2], 9);
  EXPECT_EQ(Bytes(report->begin() + 3, report->begin() + 3 + 9), kFrame);

  // The port is read at ticks only, and the chunk length goes first.
  link.BeginTicks(0);
  link.PollStep(10);
  EXPECT_TRUE(client.Bytes().empty()) << "no tick due, no read";
  std::uint32_t now = 0;
  ASSERT_TRUE(WaitUntil([&] {
    link.PollStep(now += 51);
    return client.Bytes().size() == 5;
  }));
  EXPECT_EQ(client.Bytes(), (Bytes{0x68, 0x00, 0x00, 0x68, 0x80}));
  EXPECT_EQ(client.Chunks().back(), 5);
  EXPECT_EQ(client.cancels.load(), 0);
}

TEST_F(HidLinkTest, RefusedByteDropsTheRestOfTheChunk) {
  ASSERT_EQ(link.OpenPorts(), nullptr);
  client.refuseAfter = 2;
  ASSERT_TRUE(remote.SendInputReport(InputReport({1, 2, 3, 4, 5, 6})));
  link.BeginTicks(0);
  std::uint32_t now = 0;
  ASSERT_TRUE(WaitUntil([&] {
    link.PollStep(now += 51);
    return !client.Chunks().empty();
  }));
  EXPECT_EQ(client.Chunks(), std::vector<int>{6});
  EXPECT_EQ(client.Bytes(), (Bytes{1, 2, 3})) << "the refused byte is the last one offered";
}

TEST_F(HidLinkTest, UnpluggedRemoteCancelsAtEveryTick) {
  ASSERT_EQ(link.OpenPorts(), nullptr);
  EXPECT_TRUE(link.IsHidAlive());
  remote.Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return !link.IsHidAlive(); }));
  link.BeginTicks(0);
  struct Step {
    std::uint32_t at;
    int cancels;
  };
  for (const Step& s : {Step{10, 0}, Step{51, 1}, Step{60, 1}, Step{101, 2}, Step{151, 3}, Step{900, 4}}) {
    link.PollStep(s.at);
    EXPECT_EQ(client.cancels.load(), s.cancels) << "at " << s.at;
  }
  EXPECT_EQ(client.ticks.load(), 0) << "no protocol tick while the remote is gone";
}

TEST_F(HidLinkTest, RefusedFormatIsReported) {
  remote.SetFeatureStatus(0x01);
  EXPECT_STREQ(link.OpenPorts(), "None of the selected com ports is available !");
  EXPECT_EQ(trace.Text(), "Can not set USB format\r\n");
  EXPECT_FALSE(link.IsOpen());
}

TEST(HidLinkAbsent, NoDeviceIsReported) {
  SimUsbDir dir;
  RecordingClient client;
  CFlashReporter reporter;
  TraceRecorder trace;
  reporter.SetSink(&trace);
  CHexloadLink link(client, reporter);
  link.SetLinkHid();
  EXPECT_STREQ(link.StartCom(1, 19200), "None of the selected com ports is available !");
  EXPECT_EQ(trace.Text(), "Can not open USB-port\r\n");
  EXPECT_FALSE(link.ThreadRunning());
  reporter.SetSink(nullptr);
}

TEST_F(HidLinkTest, ThreadCancelsOnceTheRemoteIsGone) {
  ASSERT_EQ(link.StartCom(1, 115200), nullptr);
  ASSERT_TRUE(remote.SendInputReport(InputReport({})));  // alive, with nothing to say
  ASSERT_TRUE(WaitUntil([&] { return client.ticks.load() >= 2; }));
  EXPECT_EQ(client.cancels.load(), 0);
  remote.Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return client.cancels.load() >= 3; }));
  EXPECT_EQ(link.ExitCom(), nullptr);
}

// ---------------------------------------------------------------------------
// Full-speed USB

struct PipeCase {
  int variant;
  const char* classId;
};

class FullUsbLinkTest : public LinkTest, public ::testing::WithParamInterface<PipeCase> {
 protected:
  SimUsbDir dir;
};

TEST_P(FullUsbLinkTest, VariantSelectsTheInterfaceClassAndFramesPassBothWays) {
  SimPipePeer remote(dir.Path(), GetParam().classId, "dev0");
  link.SetLinkFullUsb(GetParam().variant);
  ASSERT_EQ(link.OpenPorts(), nullptr);
  EXPECT_EQ(trace.Text(), " FULL USB Device open\r\n");
  ASSERT_TRUE(remote.WaitConnected('1'));

  Put(link, kFrame);
  link.SendBuffer();
  const auto sent = remote.ReceiveTransfer();
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, kFrame);

  const Bytes reply = {0x68, 0x00, 0x00, 0x00, 0x00, 0x68, 0x80, 0x00, 0x00, 0x80, 0x16};
  ASSERT_TRUE(remote.SendTransfer(reply));
  ASSERT_TRUE(WaitUntil([&] {
    link.ReceiveChunk();
    return !client.Bytes().empty();
  }));
  EXPECT_EQ(client.Bytes(), reply);
  EXPECT_EQ(client.Chunks(), std::vector<int>{11}) << "one transfer, one chunk";
}

INSTANTIATE_TEST_SUITE_P(Variants, FullUsbLinkTest,
                         ::testing::Values(PipeCase{1, kPipeClassSecondGuid},
                                           PipeCase{2, kPipeClassFirstGuid}),
                         [](const auto& info) { return "Variant" + std::to_string(info.param.variant); });

TEST_F(LinkTest, FullUsbThreadTicksOncePerReadAndStopsPromptly) {
  SimUsbDir dir;
  SimPipePeer remote(dir.Path(), kPipeClassSecondGuid, "dev0");
  link.SetLinkFullUsb(1);
  ASSERT_EQ(link.StartCom(1, 115200), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return client.ticks.load() >= 3; }));
  // A long read time-out does not hold up the stop.
  link.SetUsbReadTimeout(120000);
  const std::uint32_t start = TickCount();
  EXPECT_EQ(link.ExitCom(), nullptr);
  EXPECT_LT(TickCount() - start, 60000u);
  EXPECT_FALSE(link.IsOpen());
}

// ---------------------------------------------------------------------------
// The traffic trace

TEST_F(LinkTest, TraceOfOneExchange) {
  HiddenSerialPorts hidden;
  PtyPeer pty(1);
  link.SetLinkCom();
  link.Configure(1, 9600);
  ASSERT_EQ(link.OpenPorts(), nullptr);
  Put(link, kFrame);
  link.SendBuffer();
  ASSERT_EQ(pty.ReadExactly(kFrame.size()), Text(kFrame));
  pty.Write(std::string("\x68\x00\x00\x68\x80\x00\x00\x80\x16", 9));
  ASSERT_TRUE(WaitUntil([&] {
    link.ReceiveChunk();
    return client.Bytes().size() >= 9;
  }));
  ASSERT_EQ(client.Bytes().size(), 9u) << "the reply came in one read";
  link.BeginTicks(70000);
  link.PollStep(70000 + 1234);
  link.PollStep(70000 + 200000);
  link.ClosePorts();
  link.PollStep(70000 + 200001);  // the trace ends here
  link.PollStep(70000 + 200002);
  Put(link, kFrame);
  link.SendBuffer();
  EXPECT_EQ(trace.Text(),
            " COM Port 1 open\r\n"
            "  9 >>>> 68 00 00 68 00 00 00 00 16"
            "  <<<< 9 68 00 00 68 80 00 00 80 16\r\n"
            "\r\n001:234"
            "\r\n200:000"
            "\r\n\r\n All communication ports are closed \r\n\r\n"
            "\r\n\r\n*** End of log ***");
}

TEST_F(LinkTest, NoTraceReachesASinkThatDoesNotWantIt) {
  TraceRecorder quiet(false);
  reporter.SetSink(&quiet);
  EXPECT_FALSE(reporter.TraceOn());
  link.BeginTicks(0);
  link.PollStep(100);
  Put(link, kFrame);
  link.SendBuffer();
  link.ClosePorts();
  EXPECT_EQ(quiet.Calls(), 0);
}

}  // namespace
