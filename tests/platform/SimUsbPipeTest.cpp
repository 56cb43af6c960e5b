// Bulk pipes on the simulated back-end, against a device played by the test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "SimUsbPeer.h"
#include "Waiting.h"
#include "platform/Clock.h"
#include "platform/UsbIds.h"
#include "platform/UsbPipe.h"

using namespace qor::platform;
using Status = TransferResult::Status;

namespace {

std::string ReadText(UsbPipe& pipe, std::size_t capacity = kMaxPipeTransfer, std::uint32_t timeoutMs = 2000) {
  // The default capacity of kMaxPipeTransfer holds any single transfer.
  std::vector<char> buffer(capacity);
  const TransferResult r = pipe.Read(buffer.data(), capacity, timeoutMs);
  EXPECT_EQ(r.status, Status::Done);
  // Builds the text from r.count even when the status check above failed.
  return std::string(buffer.data(), r.count);
}

// A socket file nobody listens on any more, as a crashed simulator leaves.
void MakeStaleSocket(const std::string& path) {
  // Binding creates the socket file. Closing without listening leaves a file that nobody answers
  // on.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf keeps the copy within sun_path, cutting a longer path short.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Each test gets its own SimUsbDir. Devices live under <dir>/<class GUID>/<device name>/<pipe
// name>.
class SimUsbPipe : public ::testing::Test {
 protected:
  SimUsbDir m_dir;
};

TEST_F(SimUsbPipe, OpensTheFirstDeviceOfTheClassThatAnswersInNameOrder) {
  // With no device folders, the class is absent and opening gives nothing.
  EXPECT_FALSE(UsbPipeDevicePresent(PipeClass::First));
  EXPECT_EQ(OpenUsbPipe(PipeClass::First, "1"), nullptr);

  // "a-stale" sorts first but nobody listens there; "b" before "c".
  const std::string classFolder = m_dir.Path() + "/" + kPipeClassFirstGuid;
  std::filesystem::create_directories(classFolder + "/a-stale");
  // a-stale has both pipe sockets, so it sorts first and looks present, but opening must pass over
  // it.
  MakeStaleSocket(classFolder + "/a-stale/0");
  MakeStaleSocket(classFolder + "/a-stale/1");
  SimPipePeer c(m_dir.Path(), kPipeClassFirstGuid, "c");
  // b is created after c but sorts before it, so both pipes must connect to b.
  SimPipePeer b(m_dir.Path(), kPipeClassFirstGuid, "b");
  SimPipePeer other(m_dir.Path(), kPipeClassSecondGuid, "a");

  EXPECT_TRUE(UsbPipeDevicePresent(PipeClass::First));
  auto in = OpenUsbPipe(PipeClass::First, "1");
  auto out = OpenUsbPipe(PipeClass::First, "0");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(b.WaitConnected('1'));
  EXPECT_TRUE(b.WaitConnected('0'));
  // Neither c nor the device of the other class got any connection.
  EXPECT_EQ(c.Connections('0') + c.Connections('1') + other.Connections('0') + other.Connections('1'), 0);

  // The second class is a different set of devices.
  auto second = OpenUsbPipe(PipeClass::Second, "1");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(other.WaitConnected('1'));
}

TEST_F(SimUsbPipe, DeviceIsPresentOnlyWithBothPipeSockets) {
  const std::string device = m_dir.Path() + "/" + kPipeClassSecondGuid + "/half";
  std::filesystem::create_directories(device);
  MakeStaleSocket(device + "/0");
  // A device counts as present only once both "0" and "1" exist. Stale sockets are enough, so
  // presence does not need a listener.
  EXPECT_FALSE(UsbPipeDevicePresent(PipeClass::Second));
  MakeStaleSocket(device + "/1");
  EXPECT_TRUE(UsbPipeDevicePresent(PipeClass::Second));
}

TEST_F(SimUsbPipe, RefusesUnknownPipeNamesAndTheWrongDirection) {
  SimPipePeer remote(m_dir.Path(), kPipeClassFirstGuid, "dev0");
  // Only the exact names "0" and "1" open. "2", "00", a trailing backslash and a path that climbs
  // out of the folder are all refused.
  for (const char* name : {"", "2", "00", "1\\", "../1"})
    EXPECT_EQ(OpenUsbPipe(PipeClass::First, name), nullptr) << name;

  auto in = OpenUsbPipe(PipeClass::First, "1");
  auto out = OpenUsbPipe(PipeClass::First, "0");
  ASSERT_TRUE(in && out);
  char byte = 'x';
  // Pipe "1" only reads and pipe "0" only writes. The wrong direction fails.
  EXPECT_EQ(in->Write(&byte, 1, 100).status, Status::Failed);
  EXPECT_EQ(out->Read(&byte, 1, 100).status, Status::Failed);
}

TEST_F(SimUsbPipe, EachPacketIsOneTransferBothWays) {
  SimPipePeer remote(m_dir.Path(), kPipeClassFirstGuid, "dev0");
  auto in = OpenUsbPipe(PipeClass::First, "1");
  auto out = OpenUsbPipe(PipeClass::First, "0");
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(remote.WaitConnected('1'));

  const std::string full(kMaxPipeTransfer, 'F');
  // Each transfer sent comes back as one Read, even when several are queued, and a full
  // kMaxPipeTransfer transfer fits in one.
  ASSERT_TRUE(remote.SendTransfer("abc"));
  ASSERT_TRUE(remote.SendTransfer("defgh"));
  ASSERT_TRUE(remote.SendTransfer(full));
  EXPECT_EQ(ReadText(*in), "abc");
  EXPECT_EQ(ReadText(*in), "defgh");
  EXPECT_EQ(ReadText(*in), full);

  EXPECT_EQ(out->Write("GBOV\r\n", 6, 1000).status, Status::Done);
  // A write of up to kMaxPipeTransfer bytes goes out as one transfer, with count equal to its
  // size.
  const TransferResult whole = out->Write(full.data(), full.size(), 1000);
  EXPECT_EQ(whole.status, Status::Done);
  EXPECT_EQ(whole.count, full.size());
  const std::string tooLong(kMaxPipeTransfer + 1, 'L');
  // One byte more is refused before sending. The 200 ms receive below shows nothing went out.
  EXPECT_EQ(out->Write(tooLong.data(), tooLong.size(), 1000).status, Status::Failed);
  EXPECT_EQ(remote.ReceiveTransfer(), simusb::ToBytes("GBOV\r\n"));
  EXPECT_EQ(remote.ReceiveTransfer(), simusb::ToBytes(full));
  EXPECT_EQ(remote.ReceiveTransfer(200), std::nullopt);  // the refused one never went out
}

TEST_F(SimUsbPipe, ShortReadLosesTheRestOfItsTransferOnly) {
  SimPipePeer remote(m_dir.Path(), kPipeClassFirstGuid, "dev0");
  auto in = OpenUsbPipe(PipeClass::First, "1");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(remote.WaitConnected('1'));
  ASSERT_TRUE(remote.SendTransfer("0123456789ABCDEFGHIJ"));
  ASSERT_TRUE(remote.SendTransfer("next"));
  // A capacity of 1 returns "0". The other 19 bytes of that transfer are gone, and the next read
  // starts at "next".
  EXPECT_EQ(ReadText(*in, 1), "0");
  EXPECT_EQ(ReadText(*in), "next");
}

TEST_F(SimUsbPipe, ReadTimesOutAfterItsScaledTimeOut) {
  SimPipePeer remote(m_dir.Path(), kPipeClassFirstGuid, "dev0");
  auto in = OpenUsbPipe(PipeClass::First, "1");
  ASSERT_NE(in, nullptr);
  char buffer[16];
  const auto start = std::chrono::steady_clock::now();
  // With nothing sent, the read times out with count 0 after at least the scaled 300 ms.
  const TransferResult r = in->Read(buffer, sizeof buffer, 300);
  EXPECT_EQ(r.status, Status::TimedOut);
  EXPECT_EQ(r.count, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, ScaledDuration(300));

  // A time-out of 0 only takes what is already there.
  EXPECT_EQ(in->Read(buffer, sizeof buffer, 0).status, Status::TimedOut);
  ASSERT_TRUE(remote.SendTransfer("late"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls with time-out 0 until "late" arrives, bounded by 5 real seconds.
  TransferResult got;
  do {
    got = in->Read(buffer, sizeof buffer, 0);
  } while (got.status == Status::TimedOut && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(got.status, Status::Done);
  EXPECT_EQ(std::string(buffer, got.count), "late");
}

TEST_F(SimUsbPipe, DeviceGoneFailsAWaitingReadAtOnceAfterDeliveringWhatItSent) {
  SimPipePeer remote(m_dir.Path(), kPipeClassFirstGuid, "dev0");
  auto in = OpenUsbPipe(PipeClass::First, "1");
  auto out = OpenUsbPipe(PipeClass::First, "0");
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(remote.WaitConnected('1'));
  ASSERT_TRUE(remote.WaitConnected('0'));
  ASSERT_TRUE(remote.SendTransfer("last words"));
  // Data sent before the disconnect is read normally first.
  EXPECT_EQ(ReadText(*in), "last words");

  std::atomic<pid_t> reader{0};
  auto reading = std::async(std::launch::async, [&] {
    reader = CurrentThreadId();
    char buffer[64];
    const auto start = std::chrono::steady_clock::now();
    const TransferResult r = in->Read(buffer, sizeof buffer, 600000);
    return std::make_pair(r.status, std::chrono::steady_clock::now() - start);
  });
  // Gone while the read waits.
  ASSERT_TRUE(WaitUntil([&] { return reader != 0; }));
  // The disconnect happens only once the reader thread is blocked, so it lands on a waiting read.
  WaitUntilBlocked(reader);
  remote.Disconnect();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [status, waited] = reading.get();
  EXPECT_EQ(status, Status::Failed);
  // Failing within a tenth of the time-out shows the disconnect ended the read.
  EXPECT_LT(waited, ScaledDuration(600000) / 10);

  char byte = 'x';
  // After the disconnect, both pipes fail every call.
  EXPECT_EQ(in->Read(&byte, 1, 1000).status, Status::Failed);
  EXPECT_EQ(out->Write(&byte, 1, 1000).status, Status::Failed);

  // The device is still plugged in: the pipes open again.
  in = OpenUsbPipe(PipeClass::First, "1");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(remote.WaitConnected('1'));
  ASSERT_TRUE(remote.SendTransfer("again"));
  EXPECT_EQ(ReadText(*in), "again");

  // Once the device is removed, it is absent and cannot be opened.
  remote.Remove();
  EXPECT_FALSE(UsbPipeDevicePresent(PipeClass::First));
  EXPECT_EQ(OpenUsbPipe(PipeClass::First, "1"), nullptr);
}

TEST_F(SimUsbPipe, ZeroLengthTransfersAreNotTheEndOfTheDevice) {
  SimPipePeer remote(m_dir.Path(), kPipeClassFirstGuid, "dev0");
  auto in = OpenUsbPipe(PipeClass::First, "1");
  auto out = OpenUsbPipe(PipeClass::First, "0");
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(remote.WaitConnected('1'));
  ASSERT_TRUE(remote.SendTransfer(simusb::Bytes{}));
  ASSERT_TRUE(remote.SendTransfer("after"));
  char buffer[16];
  // An empty transfer reads as Done with count 0, not as a failure or the end of the device.
  const TransferResult empty = in->Read(buffer, sizeof buffer, 1000);
  EXPECT_EQ(empty.status, Status::Done);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(ReadText(*in), "after");

  // A capacity of 0 takes a transfer all the same.
  ASSERT_TRUE(remote.SendTransfer("dropped"));
  ASSERT_TRUE(remote.SendTransfer("kept"));
  // A null buffer of capacity 0 still consumes one whole transfer, so "dropped" is gone and the
  // next read gets "kept".
  const TransferResult none = in->Read(nullptr, 0, 1000);
  EXPECT_EQ(none.status, Status::Done);
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(ReadText(*in), "kept");

  // A zero-byte write sends an empty transfer, which the peer receives ahead of "z".
  EXPECT_EQ(out->Write(nullptr, 0, 1000).status, Status::Done);
  EXPECT_EQ(out->Write("z", 1, 1000).status, Status::Done);
  EXPECT_EQ(remote.ReceiveTransfer(), simusb::Bytes{});
  EXPECT_EQ(remote.ReceiveTransfer(), simusb::ToBytes("z"));
}

TEST_F(SimUsbPipe, ReachesSocketsBeyondTheLengthOfASocketAddress) {
  // A 90-character folder name makes the socket paths longer than a socket address can hold.
  const std::string deep = m_dir.Path() + "/" + std::string(90, 'd');
  std::filesystem::create_directories(deep);
  setenv("QORCOM_SIM_DIR", deep.c_str(), 1);  // SimUsbDir restores it
  SimPipePeer remote(deep, kPipeClassFirstGuid, "dev0");
  // The +2 accounts for the slash and the one-character pipe name. The full socket path must
  // exceed sun_path for the test to mean anything.
  ASSERT_GT(remote.Folder().size() + 2, sizeof(sockaddr_un{}.sun_path));
  // The open must still reach the socket even though its path cannot fit in a socket address.
  auto in = OpenUsbPipe(PipeClass::First, "1");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(remote.WaitConnected('1'));
  ASSERT_TRUE(remote.SendTransfer("deep"));
  EXPECT_EQ(ReadText(*in), "deep");
}

}  // namespace
