// The udev rules file made from the project's USB id table: well-formed, and
// granting every remote, in application and boot loader, to the logged-in
// user and to plugdev while keeping ModemManager away.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunCommand.h"
#include "UdevRules.h"
#include "platform/UsbIds.h"

namespace qor::test {
namespace {

using namespace qor::platform;

std::string Hex4(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", id);
  return text;
}

UdevRules ReadRules() {
  std::ifstream in(QOR_RULES_FILE);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseUdevRules(text.str());
}

// The rules that select one USB device by its ids.
std::vector<UdevRule> RulesFor(const UdevRules& rules, const std::string& idKey, std::uint16_t product) {
  std::vector<UdevRule> found;
  for (const UdevRule& rule : rules.rules) {
    if (rule.Matches(idKey, "idVendor", Hex4(kRemoteVendorId)) &&
        rule.Matches(idKey, "idProduct", Hex4(product))) {
      found.push_back(rule);
    }
  }
  return found;
}

bool GrantsAccess(const UdevRule& rule) {
  return rule.Has("TAG", "", "+=", "uaccess") && rule.Has("GROUP", "", "=", "plugdev") &&
         rule.Has("MODE", "", "=", "0660");
}

TEST(UdevRules, AreWellFormedAndNamedForTheSeatRules) {
  const UdevRules rules = ReadRules();
  EXPECT_TRUE(rules.errors.empty()) << ::testing::PrintToString(rules.errors);
  EXPECT_FALSE(rules.rules.empty());
  // uaccess must be set before 73-seat-late.rules acts on it.
  const std::string name = std::filesystem::path(QOR_RULES_FILE).filename();
  EXPECT_EQ(name.substr(0, 3), "70-");
  EXPECT_EQ(name.substr(name.size() - 6), ".rules");
  // Every jump lands on a label further down.
  for (const UdevRule& rule : rules.rules) {
    for (const UdevEntry& jump : rule.entries) {
      if (jump.key != "GOTO") continue;
      bool landed = false;
      for (const UdevRule& target : rules.rules)
        landed = landed || (target.line > rule.line && target.Has("LABEL", "", "=", jump.value));
      EXPECT_TRUE(landed) << "GOTO " << jump.value << " on line " << rule.line;
    }
  }
}

TEST(UdevRules, GrantEveryRemoteOnItsUsbDeviceAndHidraw) {
  const UdevRules rules = ReadRules();
  // The usb device node (libusb) of every product id: both pipe classes
  // (applications and boot loaders) and both HID remotes.
  for (std::uint16_t product :
       {kPipeClassFirstProductId, kPipeClassSecondProductId, kHidProductId1, kHidProductId2}) {
    bool granted = false;
    for (const UdevRule& rule : RulesFor(rules, "ATTR", product)) {
      granted = granted || (rule.Matches("SUBSYSTEM", "", "usb") &&
                            rule.Matches("ENV", "DEVTYPE", "usb_device") && GrantsAccess(rule));
    }
    EXPECT_TRUE(granted) << "usb device " << Hex4(product);
  }
  // The hidraw node (hidapi) of the HID remotes, whose ids sit on a parent.
  for (std::uint16_t product : {kHidProductId1, kHidProductId2}) {
    bool granted = false;
    for (const UdevRule& rule : RulesFor(rules, "ATTRS", product)) {
      granted = granted || (rule.Matches("SUBSYSTEM", "", "hidraw") && GrantsAccess(rule));
    }
    EXPECT_TRUE(granted) << "hidraw " << Hex4(product);
  }
}

TEST(UdevRules, KeepModemManagerAwayFromEveryRemote) {
  const UdevRules rules = ReadRules();
  for (std::uint16_t product :
       {kPipeClassFirstProductId, kPipeClassSecondProductId, kHidProductId1, kHidProductId2}) {
    bool ignored = false;
    for (const UdevRule& rule : RulesFor(rules, "ATTRS", product)) {
      ignored = ignored || rule.Has("ENV", "ID_MM_DEVICE_IGNORE", "=", "1");
    }
    EXPECT_TRUE(ignored) << Hex4(product);
  }
}

// The reader is what the checks above stand on: it must see the mistakes
// that make udev skip a rule or do something else than meant.
TEST(UdevRules, ReaderCatchesTheUsualMistakes) {
  const char* broken[] = {
      "SUBSYSTEM=\"usb\", MODE=\"0660\"",                  // assignment to a match key
      "SUBSYSTEM==\"usb\", MODE==\"0660\"",                // comparison of an assignment key
      "ATTRS{idVendor}==\"1209\" MODE=\"0660\"",           // comma missing
      "SUBSYSTEM==\"usb\", ENV{ID_MM_DEVICE_IGNORE}=\"1",  // unterminated value
      "SUBSYSTEM==\"usb\", TAGS+=\"uaccess\"",             // TAGS only compares
      "SUBSYSTEM==\"usb\", MODE=\"066o\"",                 // not octal
      "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"1209\"",     // assigns nothing
      "SUBSYSTEM==usb, MODE=\"0660\"",                     // unquoted
      "SUBSYSTEM==\"usb\", MODE=\"0660\",",                // trailing comma
      "SUBSYSTEM==\"usb\", OWNR=\"root\"",                 // unknown key
  };
  for (const char* line : broken) EXPECT_FALSE(ParseUdevRules(line).errors.empty()) << line;
  // Writing an id instead of comparing it is well-formed (it writes sysfs),
  // so the checks above ask for == on the ids.
  const UdevRules written = ParseUdevRules("ATTR{idVendor}=\"1209\", TAG+=\"uaccess\"");
  ASSERT_EQ(written.rules.size(), 1u);
  EXPECT_FALSE(written.rules[0].Matches("ATTR", "idVendor", "1209"));
}

TEST(UdevRules, PassUdevadmVerify) {
  if (!ProgramExists("udevadm") || RunCommand({"udevadm", "verify", "--help"}).exitCode != 0) {
    GTEST_SKIP() << "udevadm verify is not available here (udev 254 and later have it)";
  }
  const CommandResult result = RunCommand({"udevadm", "verify", "--resolve-names=never", QOR_RULES_FILE});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

}  // namespace
}  // namespace qor::test
