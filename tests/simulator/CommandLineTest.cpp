// qorsim's options: every profile key as an option, in order, with clear errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "simulator/qorsim/CCommandLine.h"

namespace qor::sim::test {
namespace {

// Options are applied left to right onto one profile, so the second --product overrides the first
// and "Salner" wins. Both "--battery=12" with an equals sign and "--link PATH" with a separate
// argument parse, and an empty returned string means success.
TEST(CommandLine, OptionsApplyInOrder) {
  CCommandLine c;
  EXPECT_EQ(c.Parse({"--product", "Salmo", "--battery=12", "--silent", "--refuse", "GPID,GBLV", "--link",
                     "/tmp/qorcom-com1", "--set", "cf_capacity=0x800", "--pace", "--verbose", "--product",
                     "Salner", "--startup-report", "Device Started - OK"}),
            "");
  EXPECT_EQ(c.profile.product, "Salner");
  EXPECT_EQ(c.profile.battery, 12);
  EXPECT_TRUE(c.profile.behaviour.silent);
  EXPECT_EQ(c.profile.behaviour.refuse, (std::set<std::string>{"GPID", "GBLV"}));
  // "--set cf_capacity=0x800" reaches the same field as --cf-capacity, and the value is accepted
  // with a hexadecimal prefix.
  EXPECT_EQ(c.profile.cfCapacity, 0x800u);
  EXPECT_EQ(c.linkPath, "/tmp/qorcom-com1");
  EXPECT_TRUE(c.pace);
  EXPECT_TRUE(c.verbose);
  EXPECT_TRUE(c.hasStartupReport);
  EXPECT_EQ(c.startupReport, "Device Started - OK");
}

// Each key from CRemoteProfile::Keys becomes an option by prefixing "--" and turning underscores
// into hyphens, so cf_capacity becomes --cf-capacity. The help text must list it after two spaces
// and with a space after it.
TEST(CommandLine, EveryProfileKeyIsAnOptionListedInTheHelp) {
  const std::string usage = CCommandLine::Usage();
  for (const auto& key : CRemoteProfile::Keys()) {
    std::string option = "--" + key.name;
    std::replace(option.begin(), option.end(), '_', '-');
    EXPECT_NE(usage.find("  " + option + " "), std::string::npos) << option;
    CCommandLine c;
    std::vector<std::string> args{option};
    // Keys that take an argument get an empty one, so parsing may still fail on the value but must
    // not fail as an unknown option.
    if (!key.argument.empty()) args.push_back("");
    // Parsing reaches the key: no "unknown option" for any of them.
    EXPECT_EQ(c.Parse(args).find("unknown option"), std::string::npos) << option;
  }
}

// Each row pairs one argument list with the exact error text Parse returns.
TEST(CommandLine, BadArgumentsSayWhatWasWrong) {
  const std::pair<std::vector<std::string>, std::string> table[] = {
      {{"--colour", "red"}, "unknown option '--colour'"},
      {{"COM1"}, "unexpected argument 'COM1'"},
      {{"--battery"}, "--battery: expected N, got nothing"},
      {{"--battery", "101"}, "--battery: expected a number from 0 to 100, got 101"},
      {{"--cf-capacity", "x"}, "--cf-capacity: expected a number from 0 to 4294967295, got 'x'"},
      {{"--silent=yes"}, "--silent: takes no value, got 'yes'"},
      {{"--set", "battery"}, "--set: expected KEY=VALUE, got 'battery'"},
      {{"--set", "colour=red"}, "--set: unknown key 'colour'"},
      {{"--link", ""}, "--link: expected a path, got an empty text"},
      {{"--profile", "/nonexistent/p"}, "/nonexistent/p: cannot open the profile file"},
  };
  for (const auto& [args, message] : table) {
    // A fresh CCommandLine for each row keeps earlier rows from affecting later ones.
    CCommandLine c;
    EXPECT_EQ(c.Parse(args), message);
  }
}

}  // namespace
}  // namespace qor::sim::test
