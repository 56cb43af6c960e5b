// Profile files and keys: values in, clear messages for bad ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "simulator/CRemoteProfile.h"

namespace qor::sim::test {
namespace {

// LoadText returns "" when every line is accepted. Values are trimmed, numbers may be decimal or
// hex, and learn_code bytes may be separated by spaces, colons or commas.
TEST(RemoteProfile, FileSetsIdentityConfigurationAndFaults) {
  CRemoteProfile p;
  const std::string error = p.LoadText(
      "# a Salmo with a small configuration area\n"
      "\n"
      "product = Salmo\n"
      "  app_version =  App. 2.0.0.7  \n"
      "cf_capacity = 0x800\n"
      "cf_address = 15728640\n"
      "battery = 3\n"
      "learn_code = 01 a2:FF,00\n"
      "learn_separator = space\n"
      "learn_b = failed\n"
      "refuse = GPID, GBLV\n"
      "echo = yes\n"
      "reply_delay = 250\n"
      "gvcf = yes\n"
      "cf_space_start = 0xEF0000\n"
      "park_busy = 4\n"
      "park_timeout = 300\n"
      "product = Salner\n",
      "salmo.profile");
  EXPECT_EQ(error, "");
  EXPECT_EQ(p.product, "Salner");  // the later line wins
  EXPECT_EQ(p.appVersion, "App. 2.0.0.7");
  EXPECT_EQ(p.cfCapacity, 0x800u);
  EXPECT_EQ(p.cfAddress, 0xF00000u);
  EXPECT_EQ(p.battery, 3);
  EXPECT_EQ(p.learnCode, (std::vector<std::uint8_t>{0x01, 0xA2, 0xFF, 0x00}));
  EXPECT_EQ(p.learnSeparator, ' ');
  EXPECT_EQ(p.learnB, CRemoteProfile::LearnOutcome::kFailed);
  EXPECT_EQ(p.behaviour.refuse, (std::set<std::string>{"GPID", "GBLV"}));
  EXPECT_TRUE(p.behaviour.echo);
  EXPECT_EQ(p.behaviour.replyDelayMs, 250u);
  EXPECT_TRUE(p.gvcf);
  // The configuration space runs from cf_space_start to the area's end: 0xF00000 plus a capacity
  // of 0x800 gives 0xF00800.
  EXPECT_EQ(p.ConfigurationSpace(), (std::pair<std::uint64_t, std::uint64_t>{0xEF0000, 0xF00800}));
  EXPECT_EQ(p.behaviour.parkBusy, 4u);
  EXPECT_EQ(p.boot.parkTimeoutMs, 300u);
  // The GVCF layout follows the device type unless it is set.
  EXPECT_EQ(p.Layout(), CRemoteProfile::GvcfLayout::kPellam);
  EXPECT_EQ(p.Set("device_type", "7"), "");
  EXPECT_EQ(p.Layout(), CRemoteProfile::GvcfLayout::kKetrin);
  EXPECT_EQ(p.Set("gvcf_layout", "pellam"), "");
  EXPECT_EQ(p.Layout(), CRemoteProfile::GvcfLayout::kPellam);

  // learn_code_size replaces the loaded learn code with that many bytes.
  EXPECT_EQ(p.Set("learn_code_size", "1500"), "");
  ASSERT_EQ(p.learnCode.size(), 1500u);
  EXPECT_EQ(p.learnCode[257], 1);
}

struct BadLine {
  const char* text;
  const char* message;
};

TEST(RemoteProfile, BadLinesAreReportedWithFileAndLine) {
  const BadLine table[] = {
      {"battery = 300", "p:2: battery: expected a number from 0 to 100, got 300"},
      {"battery = 8x", "p:2: battery: expected a number from 0 to 100, got '8x'"},
      {"cf_capacity = 4294967296",
       "p:2: cf_capacity: expected a number from 0 to 4294967295, got 4294967296"},
      {"cf_capacity = 99999999999999999999999",
       "p:2: cf_capacity: expected a number from 0 to 4294967295, got 99999999999999999999999"},
      {"cf_address =", "p:2: cf_address: expected a number from 0 to 4294967295, got ''"},
      {"colour = red", "p:2: unknown key 'colour'"},
      {"product Salmo", "p:2: expected key = value, got 'product Salmo'"},
      {"silent = maybe", "p:2: silent: expected yes or no, got 'maybe'"},
      {"learn_a = ok", "p:2: learn_a: expected success, failed or none, got 'ok'"},
      {"learn_code = 0g", "p:2: learn_code: hex bytes: expected a hex digit at position 2, got 'g'"},
      {"learn_code = 012", "p:2: learn_code: hex bytes: odd number of digits"},
      {"learn_separator = ab", "p:2: learn_separator: expected one character, got 'ab'"},
      {"cfi_lines = 12", "p:2: cfi_lines: expected a number from 0 to 11, got 12"},
      {"split_pieces = 1", "p:2: split_pieces: expected a number from 2 to 64, got 1"},
      {"disconnect_on = GP ID", "p:2: disconnect_on: expected one command word, got 'GP ID'"},
      {"gvcf_layout = salmo", "p:2: gvcf_layout: expected pellam or ketrin, got 'salmo'"},
      {"gvcf = perhaps", "p:2: gvcf: expected yes or no, got 'perhaps'"},
  };
  for (const auto& bad : table) {
    CRemoteProfile p;
    // The "product = Late" line after the bad one is never applied.
    EXPECT_EQ(p.LoadText(std::string("product = Good\n") + bad.text + "\nproduct = Late\n", "p"),
              bad.message);
    EXPECT_EQ(p.product, "Good") << "reading stops at the bad line";
  }
  CRemoteProfile p;
  // Set rejects a CR or LF in a text value. The message shows them as escapes, and the product
  // keeps its default.
  EXPECT_EQ(p.Set("product", "two\r\nlines"),
            "product: expected one line of text, got a line end or NUL inside 'two\\r\\nlines'");
  EXPECT_EQ(p.product, "Pellam");
}

// A file that cannot be opened is reported with its path and nothing else.
TEST(RemoteProfile, MissingFileIsNamed) {
  CRemoteProfile p;
  EXPECT_EQ(p.LoadFile("/nonexistent/remote.profile"),
            "/nonexistent/remote.profile: cannot open the profile file");
  const auto path =
      std::filesystem::temp_directory_path() / ("qorsim-" + std::to_string(::getpid()) + ".profile");
  // Lines ending in CR LF are read the same as lines ending in LF.
  std::ofstream(path) << "product = Salmo\r\nbattery = 40\r\n";  // CR LF line ends are fine
  EXPECT_EQ(p.LoadFile(path.string()), "");
  EXPECT_EQ(p.product, "Salmo");
  EXPECT_EQ(p.battery, 40);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qor::sim::test
