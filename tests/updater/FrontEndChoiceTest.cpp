// Which front end the program runs for a command line and a display.
#include <gtest/gtest.h>

#include "updater/qt/FrontEndChoice.h"

namespace {

// Each case sets command-line options through a callback on a default TerminalOptions, then gives
// the X and Wayland display names. ChooseFrontEnd must pick Windows only when a display name is
// non-empty and no option asks for the terminal or answers a question.
TEST(FrontEndChoiceTest, WindowsOnlyForADisplayAndNoUnattendedOptions) {
  struct Case {
    const char* name;
    std::function<void(TerminalOptions&)> options;
    const char* display;
    const char* wayland;
    FrontEnd expected;
  };
  // none leaves every option at its default, so the first cases turn on the display names alone.
  const auto none = [](TerminalOptions&) {};
  const std::vector<Case> cases = {
      {"X display", none, ":0", nullptr, FrontEnd::Windows},
      {"Wayland display", none, nullptr, "wayland-0", FrontEnd::Windows},
      {"no display", none, nullptr, nullptr, FrontEnd::Terminal},
      {"empty display names", none, "", "", FrontEnd::Terminal},
      {"--package and --port keep the windows",
       [](TerminalOptions& o) {
         // Setting only the package path and port, to arbitrary values, must still leave the
         // windows chosen, unlike the answer options.
         o.packagePath = "p";
         o.port = 2;
       },
       ":0", nullptr, FrontEnd::Windows},
      {"--cli", [](TerminalOptions& o) { o.cli = true; }, ":0", "wayland-0", FrontEnd::Terminal},
      {"--help", [](TerminalOptions& o) { o.help = true; }, ":0", nullptr, FrontEnd::Terminal},
      {"--version", [](TerminalOptions& o) { o.version = true; }, ":0", nullptr, FrontEnd::Terminal},
      {"--yes", [](TerminalOptions& o) { o.answers.yes = true; }, ":0", nullptr, FrontEnd::Terminal},
      {"--keep-config", [](TerminalOptions& o) { o.answers.keepConfig = 1; }, ":0", nullptr,
       FrontEnd::Terminal},
      {"--repair-ok", [](TerminalOptions& o) { o.answers.repairOk = true; }, ":0", nullptr,
       FrontEnd::Terminal},
  };
  for (const Case& c : cases) {
    TerminalOptions options;
    c.options(options);
    // The case's name goes with a failure, so the report says which case went wrong.
    EXPECT_EQ(ChooseFrontEnd(options, c.display, c.wayland), c.expected) << c.name;
  }
}

}  // namespace
