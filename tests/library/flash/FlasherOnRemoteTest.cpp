// The flash module and the flasher against the simulated remote's boot loader
// on each link: serial (frame mode 0), USB HID (mode 1, compressed), and the
// full-speed pipes of device types 6 and 7 (mode 2).
#include "library/flash/CFlasher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "SimulatedRemote.h"
#include "library/device/DeviceModels.h"
#include "library/image/CHexFile.h"
#include "platform/Clock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qor::sim::CRemoteProfile;
using qor::sim::RemoteProgram;

constexpr std::uint32_t kProgramStart = 0x200000;

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// A remote that waits in its boot loader, as after the reset button.
CRemoteProfile InBootLoader() {
  CRemoteProfile profile;
  profile.boot.startInBoot = true;
  profile.boot.startupMs = 0;
  profile.boot.timeoutMs = 0;  // stays in the boot loader however quiet the host is
  return profile;
}

class RecordingTrace : public IFlashSink {
 public:
  bool WantsTrace() const override { return true; }
  void Trace(std::string_view text) override {
    std::lock_guard lock(m_lock);
    m_text += text;
  }
  std::string Text() const {
    std::lock_guard lock(m_lock);
    return m_text;
  }

 private:
  mutable std::mutex m_lock;
  std::string m_text;
};

}  // namespace

void PrintTo(RemoteLinkKind kind, std::ostream* out) { *out << LinkName(kind); }

namespace {

class FlasherOnRemote : public ::testing::TestWithParam<RemoteLinkKind> {
 protected:
  void Start(CRemoteProfile profile = InBootLoader()) {
    simulated = std::make_unique<SimulatedRemote>(GetParam(), profile);
    ASSERT_TRUE(flasher.Open(1, simulated->BootBaud(), DeviceModelFor(simulated->DeviceType()).flashTarget)) << flasher.GetError();
  }
  void TearDown() override {
    if (module.LinkRunning()) module.ExitCom();
  }
  qor::sim::CRemote& Remote() { return simulated->Remote(); }
  std::uint64_t FramesHeard(int command) {
    return Remote().Inspect([&](const qor::sim::CRemoteState& s) { return s.frameCounts[command]; });
  }
  void SetFaults(void (*change)(qor::sim::CBootFaults&)) {
    qor::sim::CBehaviour behaviour = Remote().Behaviour();
    change(behaviour.boot);
    Remote().SetBehaviour(behaviour);
  }
  // Loads `bytes` at `address` into the image and writes them: clear, program, verify.
  void Write(std::uint32_t address, const Bytes& bytes) {
    ASSERT_TRUE(flasher.LoadData(bytes.data(), static_cast<int>(bytes.size()), address)) << flasher.GetError();
    ASSERT_TRUE(flasher.ClearFileArea()) << flasher.GetError();
    ASSERT_TRUE(flasher.Program()) << flasher.GetError();
    ASSERT_TRUE(flasher.VerifyChecksum()) << flasher.GetError();
  }
  Bytes ImageBytes(std::uint32_t address, std::size_t length) {
    Bytes bytes(length);
    image.ReadRange(bytes.data(), address, static_cast<int>(length), 0xFF);
    return bytes;
  }

  CHexFile image;
  CHexload module{image};
  CFlasher flasher{module};
  std::unique_ptr<SimulatedRemote> simulated;
};

TEST_P(FlasherOnRemote, OpensTheBootLoaderAndPollsItsIdentityWhileIdle) {
  RecordingTrace trace;
  module.SetSink(&trace);
  Start();
  char info[256] = {};
  ASSERT_TRUE(flasher.GetBootInfo(info));
  EXPECT_STREQ(info, "ProductID: Pellam , BootVersion: 234");
  EXPECT_EQ(flasher.GetProgramStart(), kProgramStart);
  EXPECT_STREQ(module.Jobs().Name(), "Idle");
  const std::uint64_t identifies = FramesHeard(0);
  EXPECT_TRUE(Remote().WaitFor([&](const auto& s) { return s.frameCounts[0] >= identifies + 3; }, 20000))
      << "the identify command goes out at every free tick";
  module.SetSink(nullptr);
  // One exchange in the trace: the identify frame out, its reply in.
  const std::string text = trace.Text();
  const std::string frame = GetParam() == RemoteLinkKind::kSerial ? "  9 >>>> 68 00 00 68 00 00 00 00 16"
                            : GetParam() == RemoteLinkKind::kHid  ? "  11 >>>> 68 00 00 00 00 68 00 00 00 00 16"
                                                                  : "  11 >>>> 68 00 00 00 00 68 00 00 00 00 16";
  EXPECT_NE(text.find(frame), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("  <<<< "), std::string::npos);
}

TEST_P(FlasherOnRemote, WhatIsProgrammedIsWhatTheFlashHoldsAndWhatIsReadBack) {
  Start();
  // Two pieces with a gap: the gap stays as the clear left it.
  const Bytes first = RandomBytes(70000, 1);
  const Bytes second = RandomBytes(3000, 2);
  const std::uint32_t secondAt = kProgramStart + 0x20000;
  ASSERT_TRUE(flasher.LoadData(first.data(), static_cast<int>(first.size()), kProgramStart));
  Write(secondAt, second);
  EXPECT_EQ(Remote().ReadFlash(kProgramStart, first.size()), first);
  EXPECT_EQ(Remote().ReadFlash(secondAt, second.size()), second);

  flasher.ClearImage();
  ASSERT_TRUE(flasher.ReadMemory(static_cast<int>(secondAt + second.size() - kProgramStart), kProgramStart))
      << flasher.GetError();
  EXPECT_EQ(ImageBytes(kProgramStart, first.size()), first);
  EXPECT_EQ(ImageBytes(secondAt, second.size()), second);
  EXPECT_EQ(ImageBytes(kProgramStart + first.size(), 16), Bytes(16, 0xFF));
}

TEST_P(FlasherOnRemote, ValidateAndRebootGoThroughTheQueue) {
  Start();
  ASSERT_TRUE(flasher.Validate()) << flasher.GetError();
  EXPECT_TRUE(Remote().ProgramValid());
  EXPECT_EQ(FramesHeard(3), 1u);
  ASSERT_TRUE(flasher.Reboot()) << flasher.GetError();
  flasher.Close();
  EXPECT_EQ(flasher.GetError(), "Comunication was canceled");
  EXPECT_TRUE(Remote().WaitFor([](const auto& s) { return s.program == RemoteProgram::kApplication; }, 20000))
      << "the application runs again after the reboot";
}

TEST_P(FlasherOnRemote, AnUnansweredCommandIsSentFourTimesThenTimesOut) {
  Start();
  SetFaults([](qor::sim::CBootFaults& f) { f.silent = true; });
  EXPECT_FALSE(flasher.Validate());
  EXPECT_EQ(flasher.GetError(), "Communication timed out !");
  EXPECT_EQ(FramesHeard(3), 4u);
}

// Closing the link writes its own text over the error text; the cause of
// the failure stays for the caller that reports it afterwards.
TEST_P(FlasherOnRemote, TheCauseOfAFailureOutlivesClosingTheLink) {
  Start();
  EXPECT_EQ(module.Jobs().LastFailure(), "");
  SetFaults([](qor::sim::CBootFaults& f) { f.silent = true; });
  EXPECT_FALSE(flasher.Validate());
  flasher.Close();
  EXPECT_EQ(flasher.GetError(), "Comunication was canceled");
  EXPECT_EQ(module.Jobs().LastFailure(), "Communication timed out !");
  SetFaults([](qor::sim::CBootFaults& f) { f.silent = false; });
  ASSERT_TRUE(flasher.Open(1, simulated->BootBaud(), DeviceModelFor(simulated->DeviceType()).flashTarget));
  EXPECT_EQ(module.Jobs().LastFailure(), "") << "a fresh connection starts without one";
}

TEST_P(FlasherOnRemote, LostAndCorruptedAnswersAreAskedForAgain) {
  Start();
  const Bytes bytes = RandomBytes(40000, 3);
  const std::uint32_t at = kProgramStart + 0x10000;
  ASSERT_TRUE(flasher.LoadData(bytes.data(), static_cast<int>(bytes.size()), at));
  ASSERT_TRUE(flasher.ClearFileArea()) << flasher.GetError();
  // Once a job's frames flow, hurt the second answer from then on: an answer
  // to a command that is still awaited. (A reply lost after its command was
  // acknowledged is never asked for again, so the fault must not hit one.)
  const auto hurtWhileRunning = [&](int command, std::uint32_t qor::sim::CBootFaults::*fault) {
    ASSERT_TRUE(Remote().WaitFor([&](const auto& s) { return s.frameCounts[command] >= 2; }, 20000));
    qor::sim::CBehaviour behaviour = Remote().Behaviour();
    behaviour.boot = {};
    behaviour.boot.*fault = 2;  // answers count from the change of behaviour
    Remote().SetBehaviour(behaviour);
  };
  const bool hid = GetParam() == RemoteLinkKind::kHid;
  std::thread drop([&] { hurtWhileRunning(2, &qor::sim::CBootFaults::dropAnswer); });
  const bool programmed = flasher.Program();
  drop.join();
  ASSERT_TRUE(programmed) << flasher.GetError();
  EXPECT_EQ(Remote().Inspect([](const auto& s) { return s.answersLost; }), 1u);
  ASSERT_TRUE(flasher.VerifyChecksum()) << flasher.GetError();

  flasher.ClearImage();
  std::thread corrupt([&] { hurtWhileRunning(hid ? 13 : 8, &qor::sim::CBootFaults::corruptAnswer); });
  const bool read = flasher.ReadMemory(static_cast<int>(bytes.size()), at);
  corrupt.join();
  ASSERT_TRUE(read) << flasher.GetError();
  EXPECT_EQ(ImageBytes(at, bytes.size()), bytes);
  EXPECT_EQ(Remote().ReadFlash(at, bytes.size()), bytes);
}

// A read whose damage the frame check cannot see (one changed bit under a
// valid check byte) is found by the boot loader's checksum of the range and
// read again; a range whose checksum keeps differing fails the read.
TEST_P(FlasherOnRemote, AReadIsCheckedByTheBootLoadersChecksumAndReadAgainWhenItDiffers) {
  Start();
  const Bytes bytes = RandomBytes(5000, 5);
  const std::uint32_t at = kProgramStart + 0x40000;
  Write(at, bytes);
  const auto reads = [&] { return FramesHeard(8) + FramesHeard(12); };
  std::uint64_t before = reads();
  ASSERT_TRUE(flasher.ReadMemory(static_cast<int>(bytes.size()), at)) << flasher.GetError();
  const std::uint64_t readsOnce = reads() - before;

  SetFaults([](qor::sim::CBootFaults& f) { f.readFlip = 1; });
  before = reads();
  ASSERT_TRUE(flasher.ReadMemory(static_cast<int>(bytes.size()), at)) << flasher.GetError();
  EXPECT_EQ(ImageBytes(at, bytes.size()), bytes) << "the changed bit was read again";
  EXPECT_EQ(reads() - before, 2 * readsOnce) << "the range was read twice";

  SetFaults([](qor::sim::CBootFaults& f) { f.checksumDiffers = true; });
  EXPECT_FALSE(flasher.ReadMemory(static_cast<int>(bytes.size()), at));
  EXPECT_EQ(flasher.GetError(), CFlasher::kReadDiffers);
}

TEST_P(FlasherOnRemote, FlashFaultsEndTheJobWithTheirText) {
  Start();
  const Bytes bytes = RandomBytes(2000, 4);
  const std::uint32_t at = kProgramStart + 0x30000;
  ASSERT_TRUE(flasher.LoadData(bytes.data(), static_cast<int>(bytes.size()), at));

  SetFaults([](qor::sim::CBootFaults& f) { f.notBlankAt = kProgramStart + 0x30010; });
  EXPECT_FALSE(flasher.ClearFileArea());
  EXPECT_EQ(flasher.GetError(), "Target memory not blank: 00 at 230010");

  SetFaults([](qor::sim::CBootFaults& f) {
    f.notBlankAt.reset();
    f.failProgramAt = kProgramStart + 0x30100;
  });
  ASSERT_TRUE(flasher.ClearFileArea());
  EXPECT_FALSE(flasher.Program());
  // The value is what the boot loader reports for the byte (two hex digits).
  EXPECT_THAT(flasher.GetError(), ::testing::MatchesRegex("Could not program: [0-9a-f][0-9a-f] at 230100"));

  SetFaults([](qor::sim::CBootFaults& f) {
    f.failProgramAt.reset();
    f.checksumDiffers = true;
  });
  ASSERT_TRUE(flasher.ClearFileArea());
  ASSERT_TRUE(flasher.Program()) << flasher.GetError();
  EXPECT_FALSE(flasher.VerifyChecksum()) << "the target's checksum differs from the image's";
  EXPECT_FALSE(flasher.HasError());
}

TEST_P(FlasherOnRemote, OpeningAnOpenHandleFailsAndTheLinkStaysUsable) {
  Start();
  EXPECT_FALSE(flasher.Open(1, simulated->BootBaud(), DeviceModelFor(simulated->DeviceType()).flashTarget));
  EXPECT_TRUE(flasher.Validate()) << flasher.GetError();
}

INSTANTIATE_TEST_SUITE_P(Links, FlasherOnRemote,
                         ::testing::Values(RemoteLinkKind::kSerial, RemoteLinkKind::kHid, RemoteLinkKind::kPipe6,
                                           RemoteLinkKind::kPipe7),
                         [](const auto& info) { return LinkName(info.param); });

// Compressed reading over HID, in both codes the boot loader may choose.
class CompressedRead : public ::testing::TestWithParam<qor::sim::CBootProfile::ReadCompression> {};

TEST_P(CompressedRead, GivesBackWhatTheFlashHolds) {
  CRemoteProfile profile = InBootLoader();
  profile.boot.readCompression = GetParam();
  SimulatedRemote simulated(RemoteLinkKind::kHid, profile);
  // Runs of one byte and noise, so that the run-length code has work.
  Bytes bytes = RandomBytes(5000, 5);
  for (std::size_t i = 1000; i < 2300; ++i) bytes[i] = 0x41;
  simulated.Remote().WriteFlash(kProgramStart + 0x1000, bytes);
  CHexFile image;
  CHexload module{image};
  CFlasher flasher{module};
  ASSERT_TRUE(flasher.Open(1, simulated.BootBaud(), DeviceModelFor(simulated.DeviceType()).flashTarget));
  ASSERT_TRUE(flasher.ReadMemory(static_cast<int>(bytes.size()), kProgramStart + 0x1000)) << flasher.GetError();
  Bytes back(bytes.size());
  image.ReadRange(back.data(), kProgramStart + 0x1000, static_cast<int>(back.size()), 0xFF);
  EXPECT_EQ(back, bytes);
  module.ExitCom();
}

INSTANTIATE_TEST_SUITE_P(Codes, CompressedRead,
                         ::testing::Values(qor::sim::CBootProfile::ReadCompression::kZlib,
                                           qor::sim::CBootProfile::ReadCompression::kRunLength),
                         [](const auto& info) {
                           return info.param == qor::sim::CBootProfile::ReadCompression::kZlib ? "Zlib" : "RunLength";
                         });

// Runs at the end of every block of a run-length read: each length around
// the counts that are multiples of 256, the one the code cannot write at a
// block's end (3 + 256 equal bytes) among them. That block decodes to more
// than was asked for; the read takes the block's own length.
TEST(FlasherOnHidRemote, RunLengthReadOfRunsAtTheEndsOfItsBlocks) {
  constexpr std::uint32_t kBlock = 2048;
  constexpr std::uint32_t kAt = kProgramStart + 0x50000;
  const std::size_t runs[] = {3,   4,   5,   255, 256, 257, 258, 259, 260, 261,  511,  512, 513,
                              514, 515, 516, 767, 768, 769, 770, 771, 772, 1027, 1028, 2048};
  CRemoteProfile profile = InBootLoader();
  profile.boot.readCompression = qor::sim::CBootProfile::ReadCompression::kRunLength;
  profile.boot.readBlockSize = kBlock;
  SimulatedRemote simulated(RemoteLinkKind::kHid, profile);
  Bytes bytes = RandomBytes(std::size(runs) * kBlock, 8);
  const std::uint8_t values[] = {0x41, 0x00, 0xFF};
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    const std::size_t end = (i + 1) * kBlock;
    const std::uint8_t x = values[i % std::size(values)];
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(end - runs[i]),
              bytes.begin() + static_cast<std::ptrdiff_t>(end), x);
    if (runs[i] < kBlock) bytes[end - runs[i] - 1] = static_cast<std::uint8_t>(x ^ 0x5A);
  }
  simulated.Remote().WriteFlash(kAt, bytes);
  CHexFile image;
  CHexload module{image};
  CFlasher flasher{module};
  ASSERT_TRUE(flasher.Open(1, simulated.BootBaud(), DeviceModelFor(simulated.DeviceType()).flashTarget));
  ASSERT_TRUE(flasher.ReadMemory(static_cast<int>(bytes.size()), kAt)) << flasher.GetError();
  Bytes back(bytes.size());
  image.ReadRange(back.data(), kAt, static_cast<int>(back.size()), 0x5A);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(image.GetSize(), bytes.size()) << "nothing beyond the range read";
  module.ExitCom();
}

}  // namespace

namespace {

// Faults of the HID boot loader's compressed transfers, and addresses it refuses.
TEST(FlasherOnHidRemote, CompressedFaultsAndIllegalAddressesEndTheJobWithTheirText) {
  SimulatedRemote simulated(RemoteLinkKind::kHid, InBootLoader());
  CHexFile image;
  CHexload module{image};
  CFlasher flasher{module};
  ASSERT_TRUE(flasher.Open(1, simulated.BootBaud(), DeviceModelFor(simulated.DeviceType()).flashTarget));
  auto faults = [&](void (*change)(qor::sim::CBootFaults&)) {
    qor::sim::CBehaviour behaviour = simulated.Remote().Behaviour();
    behaviour.boot = {};
    change(behaviour.boot);
    simulated.Remote().SetBehaviour(behaviour);
  };
  const Bytes bytes = RandomBytes(3000, 6);
  ASSERT_TRUE(flasher.LoadData(bytes.data(), static_cast<int>(bytes.size()), kProgramStart + 0x40000));
  ASSERT_TRUE(flasher.ClearFileArea()) << flasher.GetError();

  faults([](qor::sim::CBootFaults& f) { f.inflateFails = true; });
  EXPECT_FALSE(flasher.Program());
  EXPECT_FALSE(flasher.GetError().empty());

  faults([](qor::sim::CBootFaults& f) { f.illegalAddressAt = kProgramStart + 0x40000; });
  EXPECT_FALSE(flasher.Program());
  EXPECT_EQ(flasher.GetError(), "Illegal Address: 240000");

  faults([](qor::sim::CBootFaults& f) { f.badReadBlock = true; });
  EXPECT_FALSE(flasher.ReadMemory(2000, kProgramStart));
  EXPECT_FALSE(flasher.GetError().empty()) << "a cut compressed block is refused, never added short";
  module.ExitCom();
}

TEST(FlasherOnHidRemote, OpenGivesUpWhenTheRemoteIsUnplugged) {
  // The application runs and answers no frames: the flasher waits, until the
  // device leaves the bus.
  CRemoteProfile profile;
  SimulatedRemote simulated(RemoteLinkKind::kHid, profile);
  CHexFile image;
  CHexload module{image};
  CFlasher flasher{module};
  std::thread unplug([&] {
    qor::platform::SleepMs(2000);
    simulated.Usb().transport->Stop();
  });
  EXPECT_FALSE(flasher.Open(1, simulated.BootBaud(), DeviceModelFor(simulated.DeviceType()).flashTarget));
  unplug.join();
  EXPECT_FALSE(module.LinkRunning()) << "the link was closed again";
}

// Programming sends only what lies in the program area (region 0 of the
// identify reply, here 0x200000 to 0x5FFFFF): an image that reaches outside
// it, or holds nothing, is refused with both ranges before anything is
// cleared.
TEST(FlasherOnSerialRemote, AnImageOutsideTheProgramAreaIsRefusedWithBothRanges) {
  SimulatedRemote simulated(RemoteLinkKind::kSerial, InBootLoader());
  CHexFile image;
  CHexload module{image};
  CFlasher flasher{module};
  ASSERT_TRUE(flasher.Open(1, simulated.BootBaud(), DeviceModelFor(simulated.DeviceType()).flashTarget));
  const struct {
    std::uint32_t address;
    std::size_t length;
    const char* error;  // empty: inside
  } cases[] = {
      {0, 0, "Image holds no data to program"},
      {kProgramStart, 0x400000, ""},
      {kProgramStart - 16, 32,
       "Image 0x001FFFF0 to 0x0020000F does not lie in the program area 0x00200000 to "
       "0x005FFFFF"},
      {0x5FFFF0, 17,
       "Image 0x005FFFF0 to 0x00600000 does not lie in the program area 0x00200000 to 0x005FFFFF"},
      {0x1000, 16,
       "Image 0x00001000 to 0x0000100F does not lie in the program area 0x00200000 to 0x005FFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    flasher.ClearImage();
    const Bytes bytes(c.length, 0x5A);
    if (c.length > 0) {
      ASSERT_TRUE(flasher.LoadData(bytes.data(), static_cast<int>(c.length), c.address));
    }
    EXPECT_EQ(flasher.ImageInProgramArea(), *c.error == '\0');
    EXPECT_EQ(flasher.GetError(), c.error);
    EXPECT_EQ(module.Jobs().LastFailure(), c.error);
  }
  module.ExitCom();
}

TEST(FlasherOnSerialRemote, TheFlasherWaitsForABootLoaderThatAnswersLate) {
  CRemoteProfile profile = InBootLoader();
  profile.behaviour.boot.identifyAfterMs = 3000;
  SimulatedRemote simulated(RemoteLinkKind::kSerial, profile);
  CHexFile image;
  CHexload module{image};
  CFlasher flasher{module};
  const std::uint32_t start = qor::platform::TickCount();
  ASSERT_TRUE(flasher.Open(1, simulated.BootBaud(), DeviceModelFor(simulated.DeviceType()).flashTarget));
  EXPECT_GE(qor::platform::TickCount() - start, 2900u);
  module.ExitCom();
}

// The flasher's steps that need no remote.
TEST(FlasherAlone, StepsWithoutALinkFailAtOnceAndFilesNeedNoLink) {
  CHexFile image;
  CHexload module{image};
  CFlasher flasher{module};
  EXPECT_FALSE(flasher.Program()) << "no link thread: nothing would ever run the job";
  EXPECT_EQ(flasher.GetError(), CFlasher::kNoLink);
  EXPECT_EQ(module.Jobs().Count(), 0);

  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(flasher.LoadData(bytes, 3, 0x1000));
  char path[] = "/tmp/flasher-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(flasher.SaveFile(fd, 1, 0x1000)) << "one byte writes nothing and succeeds";
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
  EXPECT_TRUE(flasher.SaveFile(fd, 0, 0)) << "nothing to write, not the whole address space";
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
  EXPECT_TRUE(flasher.SaveFile(fd, 4, 0x1000));
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 4);
  close(fd);
  unlink(path);

  // Closing leaves its text: the boot information is refused until a job ran.
  module.Jobs().SetError(CHexloadJobs::kCanceled);
  char info[64] = "untouched";
  EXPECT_FALSE(flasher.GetBootInfo(info));
  EXPECT_STREQ(info, "untouched");
}

}  // namespace
