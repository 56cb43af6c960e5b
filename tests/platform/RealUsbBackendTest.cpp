// The libusb and hidapi back-ends, which apply when QORCOM_SIM_DIR is not
// set. Without a remote on the bus they find nothing and fail cleanly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/HidDevice.h"
#include "platform/UsbIds.h"
#include "platform/UsbPipe.h"
#include "platform/usb/HidapiBackend.h"
#include "platform/usb/UsbBackend.h"

using namespace qor::platform;

namespace {

// Saves and clears QORCOM_SIM_DIR so each test starts on the real back-ends. TearDown puts back a
// saved value. If the variable was unset before the test, it stays unset afterwards.
class RealUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only a set variable is saved. An empty value is saved too, and restored as empty.
    if (const char* dir = std::getenv("QORCOM_SIM_DIR")) m_saved = dir;
    unsetenv("QORCOM_SIM_DIR");
  }
  void TearDown() override {
    if (m_saved) setenv("QORCOM_SIM_DIR", m_saved->c_str(), 1);
  }
  std::optional<std::string> m_saved;
};

// Selection is expected to follow the variable on each call, not once per process.
TEST_F(RealUsb, BackEndsAreChosenByTheEnvironment) {
  EXPECT_STREQ(usb::SelectPipeBackend().name, "libusb");
  EXPECT_STREQ(usb::SelectHidBackend().name, "hidapi");
  setenv("QORCOM_SIM_DIR", "", 1);  // empty counts as unset
  EXPECT_STREQ(usb::SelectPipeBackend().name, "libusb");
  // Any non-empty value selects the simulated back-ends, even a folder that does not exist. With
  // no folder there, presence is expected false and enumeration empty.
  setenv("QORCOM_SIM_DIR", "/nonexistent", 1);
  EXPECT_STREQ(usb::SelectPipeBackend().name, "simulated");
  EXPECT_STREQ(usb::SelectHidBackend().name, "simulated");
  EXPECT_FALSE(UsbPipeDevicePresent(PipeClass::First));
  EXPECT_TRUE(EnumerateHidDevices().empty());
  // Clears the value again before TearDown restores the saved one.
  unsetenv("QORCOM_SIM_DIR");
}

// Pipe names "0", "1" and "2" are all expected to open nothing when no remote is attached.
TEST_F(RealUsb, PipesWithoutARemoteFindNothing) {
  for (PipeClass pipeClass : {PipeClass::First, PipeClass::Second}) {
    // Twice: a failed libusb start is retried, a started one reused.
    for (int round = 0; round < 2; ++round) {
      EXPECT_FALSE(UsbPipeDevicePresent(pipeClass));
      EXPECT_EQ(OpenUsbPipe(pipeClass, "0"), nullptr);
      EXPECT_EQ(OpenUsbPipe(pipeClass, "1"), nullptr);
      EXPECT_EQ(OpenUsbPipe(pipeClass, "2"), nullptr);
    }
  }
}

// Enumeration may list unrelated HID devices, each with a non-empty path. Only a remote's vendor
// and product ids count as a failure.
TEST_F(RealUsb, HidWithoutARemoteFindsNoneAndOpensNothing) {
  for (const HidDeviceInfo& info : EnumerateHidDevices()) {
    EXPECT_FALSE(info.path.empty());
    // Some other HID device may be attached; a remote must not be.
    EXPECT_FALSE(info.vendorId == kRemoteVendorId &&
                 (info.productId == kHidProductId1 || info.productId == kHidProductId2))
        << info.path << ": a remote is attached; this test expects none";
  }
  // An empty path and a missing node both give no device.
  EXPECT_EQ(OpenHidDevice(""), nullptr);
  EXPECT_EQ(OpenHidDevice("/dev/hidraw-none"), nullptr);
}

// Neither a character device that is not hidraw nor a regular file may be opened as a HID device.
TEST_F(RealUsb, HidOpenRefusesWhatIsNoHidrawNode) {
  EXPECT_EQ(OpenHidDevice("/dev/null"), nullptr);
  // The file goes in the temporary directory and is removed at the end. If fopen fails, the
  // assertion ends the test before anything is written.
  const std::string path = std::filesystem::temp_directory_path() / "qor-not-a-hidraw";
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a device", f);
  std::fclose(f);
  EXPECT_EQ(OpenHidDevice(path), nullptr);
  std::filesystem::remove(path);
}

// Each case's label says what its bytes hold. Only a Report ID item read at an item boundary
// should mark numbered reports. The same byte as data, or inside a long or truncated item, must
// not.
TEST(ReportDescriptor, ReportIdItemMarksNumberedReports) {
  struct Case {
    const char* what;
    std::vector<unsigned char> descriptor;
    bool numbered;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"vendor page, 32-byte input and output, no ids",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
        0x08, 0x95, 0x20, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0},
       false},
      {"report id 1",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x01, 0x81, 0x02, 0xC0},
       true},
      // 0x85 as the data byte of another item is no Report ID item.
      {"0x85 inside data", {0x26, 0x85, 0x00, 0x75, 0x08}, false},
      {"0x85 inside a long item", {0xFE, 0x02, 0x10, 0x85, 0x85, 0x09, 0x01}, false},
      {"truncated long item", {0xFE}, false},
      {"four-byte item then report id", {0x27, 0xFF, 0xFF, 0x00, 0x00, 0x85, 0x02}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usb::ReportDescriptorUsesIds(c.descriptor.data(), c.descriptor.size()), c.numbered) << c.what;
  }
}

}  // namespace
