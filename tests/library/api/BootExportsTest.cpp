// The exports that reach the boot loader directly: CatchBoot, and the boot
// loader's identification, on each link, through the exported C functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SimulatedRemote.h"
#include "qorcom.h"

namespace {

using qor::sim::CRemoteProfile;

// The remote starts already in its boot loader with no startup or timeout delay, so CatchBoot
// finds it at once; 233 reappears in the identification string.
CRemoteProfile InBootLoader() {
  CRemoteProfile profile;
  profile.product = "Corvin";
  profile.boot.startInBoot = true;
  profile.boot.startupMs = 0;
  profile.boot.timeoutMs = 0;
  profile.boot.version = 233;
  return profile;
}

std::string LastError() {
  char text[128] = {};
  // The buffer is zero-filled first, so the result is a terminated string even if nothing is
  // written.
  Tavix_GetLastError(text, 0);
  return text;
}

// The fixture is parameterized by link kind, so each test runs once for every link in
// INSTANTIATE_TEST_SUITE_P.
class BootExports : public ::testing::TestWithParam<RemoteLinkKind> {};

TEST_P(BootExports, CatchBootThenTheBootLoadersIdentification) {
  SimulatedRemote simulated(GetParam(), InBootLoader());
  const int type = simulated.DeviceType();
  ASSERT_TRUE(Tavix_CatchBoot(1, type)) << LastError();
  char info[256] = {};
  ASSERT_TRUE(Tavix_GetBootInformationFromBOOT(info, 1, type)) << LastError();
  EXPECT_STREQ(info, "ProductID: Corvin , BootVersion: 233");
  // The flasher was closed: asking again opens it again.
  std::memset(info, 0, sizeof info);
  ASSERT_TRUE(Tavix_GetBootInformationFromBOOT(info, 1, type)) << LastError();
  EXPECT_STREQ(info, "ProductID: Corvin , BootVersion: 233");
}

INSTANTIATE_TEST_SUITE_P(Links, BootExports,
                         ::testing::Values(RemoteLinkKind::kSerial, RemoteLinkKind::kHid, RemoteLinkKind::kPipe6,
                                           RemoteLinkKind::kPipe7),
                         [](const auto& info) { return LinkName(info.param); });

TEST(BootExportsFailing, PortBelowOneFailsWithoutACode) {
  char info[64] = "untouched";
  // Port 0 fails before the buffer is touched, and the library's last error stays at its initial
  // text.
  EXPECT_FALSE(Ostra_GetBootInformationFromBOOT(info, 0));
  EXPECT_STREQ(info, "untouched");
  EXPECT_EQ(LastError(), "No error occurred") << "a fresh process has recorded nothing";
}

}  // namespace
