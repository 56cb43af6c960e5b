// The updater's desktop entry, AppStream metainfo and icon pass the
// freedesktop.org validators and name one another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "RunCommand.h"

namespace qor::test {
namespace {

const std::string kDesktop = QOR_DESKTOP_DIR "/org.qorcom.Flashkeel.desktop";
const std::string kIcon = QOR_DESKTOP_DIR "/org.qorcom.Flashkeel.svg";
const std::string kMetainfo = QOR_METAINFO_FILE;

// Whole file as text; a path that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Group 1 of the first match of pattern, or an empty string when nothing matches; every pattern
// passed here has one group.
std::string Capture(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

TEST(DesktopFiles, PassTheirValidators) {
  struct Check {
    std::string program;
    std::vector<std::string> args;
    const char* package;
  };
  // Each entry holds the program to look for, its full argument list and the Debian package named
  // in the skip message.
  const Check checks[] = {
      {"desktop-file-validate", {"desktop-file-validate", kDesktop}, "desktop-file-utils"},
      {"appstreamcli", {"appstreamcli", "validate", "--no-net", "--no-color", kMetainfo}, "appstream"},
      {"xmllint", {"xmllint", "--noout", kIcon}, "libxml2-utils"},
  };
  int ran = 0;
  // A validator that is missing is only reported, and the test skips only when none ran, so one
  // absent tool does not hide the others' verdicts.
  for (const Check& check : checks) {
    if (!ProgramExists(check.program)) {
      std::cout << "skipped: " << check.program << " is not installed (Debian package " << check.package
                << ")\n";
      continue;
    }
    const CommandResult result = RunCommand(check.args);
    EXPECT_EQ(result.exitCode, 0) << check.program << ":\n" << result.out << result.err;
    // desktop-file-validate passes files it warns about; a warning is a fault here.
    if (check.program == "desktop-file-validate") {
      EXPECT_EQ(result.out + result.err, "");
    }
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "none of the validators is installed";
}

TEST(DesktopFiles, NameOneAnother) {
  const std::string desktop = ReadFile(kDesktop);
  const std::string metainfo = ReadFile(kMetainfo);
  // The metainfo id must equal the desktop entry's Icon and the icon file's stem. The launchable
  // must name the desktop file, and both Exec's first word and the binary tag must be the program
  // name.
  const std::string id = Capture(metainfo, "<id>([^<]+)</id>");
  EXPECT_EQ(id, "org.qorcom.Flashkeel");
  EXPECT_EQ(Capture(metainfo, "<launchable type=\"desktop-id\">([^<]+)</launchable>"),
            std::filesystem::path(kDesktop).filename().string());
  EXPECT_EQ(Capture(desktop, "\nIcon=([^\n]+)"), std::filesystem::path(kIcon).stem().string());
  EXPECT_EQ(Capture(desktop, "\nIcon=([^\n]+)"), id);
  EXPECT_EQ(Capture(desktop, "\nExec=([^ \n]+)"), "flashkeel");
  EXPECT_EQ(Capture(metainfo, "<binary>([^<]+)</binary>"), "flashkeel");
  EXPECT_EQ(Capture(metainfo, "<release version=\"([^\"]+)\""), QOR_VERSION);
}

}  // namespace
}  // namespace qor::test
