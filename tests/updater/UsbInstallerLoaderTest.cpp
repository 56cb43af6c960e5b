// The program start's search for the installer library, and the real
// library loaded and called the way the program does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ScratchDir.h"
#include "updater/workflow/UsbInstallerLoader.h"

namespace {

TEST(UsbInstallerLoaderTest, CandidatesFollowTheInstalledLayoutThenThePlainName) {
  EXPECT_EQ(InstallerCandidates("/usr/bin/flashkeel", "../lib/x86_64-linux-gnu/qorcom"),
            (std::vector<std::string>{"/usr/bin/../lib/x86_64-linux-gnu/qorcom/libqorusbinstall.so",
                                      "libqorusbinstall.so"}));
  EXPECT_EQ(
      InstallerCandidates("/opt/q/bin/flashkeel", "../lib/qorcom"),
      (std::vector<std::string>{"/opt/q/bin/../lib/qorcom/libqorusbinstall.so", "libqorusbinstall.so"}));
  // The program's path unknown: only the loader's own search.
  EXPECT_EQ(InstallerCandidates("", "../lib/qorcom"), (std::vector<std::string>{"libqorusbinstall.so"}));
}

TEST(UsbInstallerLoaderTest, MissingLibraryOrExportIsSkipped) {
  ScratchDir dir;
  EXPECT_EQ(RunUsbInstaller({}), InstallerRun::NotFound);
  EXPECT_EQ(RunUsbInstaller({dir / "missing.so", TEST_NO_INSTALLER_LIB}), InstallerRun::NotFound);
}

// In a folder without the rules file, install() does nothing and says
// nothing: safe to call here, and proof that the library loads and exports
// what the program looks up.
TEST(UsbInstallerLoaderTest, TheInstallerLibraryIsFoundAndCalled) {
  ScratchDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  testing::internal::CaptureStdout();
  const InstallerRun run = RunUsbInstaller({dir / "missing.so", QOR_INSTALLER_LIBRARY});
  const std::string printed = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(before);
  EXPECT_EQ(run, InstallerRun::Called);
  EXPECT_EQ(printed, "");
}

}  // namespace
