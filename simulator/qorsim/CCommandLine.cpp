/*
 * Builds qorsim's usage text and parses its arguments into the command line's fields and profile.
 * Parse walks the arguments in order. Each one sets a field, loads or sets profile values, or,
 * when its name matches a profile key with '_' turned into '-', sets that key. The first error
 * ends parsing and becomes the returned message; an empty string means success. The --link and
 * flash layout checks run only after all options, so they see the final state.
 */
#include "CCommandLine.h"

#include <algorithm>
#include <cstdio>

#include "simulator/FlashLayout.h"
#include "simulator/ProfileValues.h"

namespace qor::sim {

namespace {

// "learn_empty_polls" -> "learn-empty-polls"
std::string OptionName(const std::string& key) {
  std::string name = key;
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// Linear scan of the profile keys by their dashed names; nullptr when no key matches.
const CRemoteProfile::Key* FindKey(const std::string& option) {
  for (const auto& key : CRemoteProfile::Keys()) {
    if (OptionName(key.name) == option) return &key;
  }
  return nullptr;
}

// One option: its name in the first column, its help wrapped at 80 columns.
void AddOption(std::string& text, const std::string& left, const std::string& help) {
  constexpr std::size_t kColumn = 28;
  constexpr std::size_t kWidth = 80;
  std::string line = "  " + left;
  // If the option text leaves fewer than two blanks before column 28, it gets a line of its own
  // and the help starts below it. Example: "  --startup-report TEXT" is 23 characters, 25 with the
  // gap, so it shares its line.
  if (line.size() + 2 > kColumn) {
    text += line + "\n";
    line.clear();
  }
  line.resize(kColumn, ' ');
  std::size_t pos = 0;
  while (pos < help.size()) {
    std::size_t end = help.size();
    // When the rest of the help exceeds the 52 columns left, the line breaks at the last blank
    // within them. If there is none, it breaks at the next blank after them, so a long word
    // overflows rather than being split.
    if (kColumn + (end - pos) > kWidth) {
      end = help.rfind(' ', pos + (kWidth - kColumn));
      if (end == std::string::npos || end <= pos) end = help.find(' ', pos);
      if (end == std::string::npos) end = help.size();
    }
    text += line + help.substr(pos, end - pos) + "\n";
    line.assign(kColumn, ' ');
    pos = end;
    while (pos < help.size() && help[pos] == ' ') ++pos;
  }
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  // "0x%04x" gives six characters plus NUL, which fit in 8, in lower-case hexadecimal.
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

}  // namespace

std::string CCommandLine::Usage() {
  std::string text =
      "Usage: qorsim [OPTION]...\n"
      "Simulated touchscreen remote on a pseudo-terminal, or as a simulated USB\n"
      "device. Prints the terminal's path (or the USB device's) on stdout, then\n"
      "answers the remote's command protocol at 19200 baud, 8N1, and after a\n"
      "hand-over its boot loader's frames, until SIGINT, SIGTERM or SIGHUP.\n"
      "SIGUSR1 saves the flash to its flash_file. Options apply in the order given.\n"
      "\n"
      "Line:\n";
  AddOption(text, "--link PATH", "also publish the terminal as symlink PATH (removed on exit)");
  AddOption(text, "--pace",
            "send at the real line rate (also behind the HID bridge), at the rate of full-speed bulk on a "
            "pipe device");
  AddOption(text, "--startup-report TEXT", "send TEXT and LF CR when the host first opens the line");
  AddOption(text, "--verbose", "log traffic and line events on stderr");
  text += "\nUSB (instead of the pseudo-terminal):\n";
  AddOption(text, "--pipe", "be a device of the remote's own USB driver, with bulk pipes");
  AddOption(text, "--hid", "be a USB HID remote (a HID-to-UART bridge in front of the remote)");
  AddOption(text, "--usb-dir DIR", "folder of the simulated USB devices (default: $QORCOM_SIM_DIR)");
  AddOption(text, "--pipe-class WHICH",
            "interface class of the application's pipe device, first or second (default first)");
  AddOption(text, "--pipe-name NAME", "folder name of the pipe device (default remote)");
  AddOption(text, "--hid-vid N",
            "vendor id of the HID device (default " + Hex4(platform::kRemoteVendorId) + ")");
  AddOption(text, "--hid-pid N",
            "product id of the HID device (default " + Hex4(platform::kHidProductId1) + ")");
  AddOption(text, "--hid-index TEXT", "tells HID devices with equal ids apart (default 0)");
  text += "\nProfile:\n";
  AddOption(text, "--profile FILE", "read key = value lines from FILE");
  AddOption(text, "--set KEY=VALUE", "set one profile key");
  for (const auto& key : CRemoteProfile::Keys()) {
    // A key without an argument is a flag and is listed with nothing after its name.
    const std::string left = "--" + OptionName(key.name) + (key.argument.empty() ? "" : " " + key.argument);
    AddOption(text, left, key.help);
  }
  text += "\nOther:\n";
  AddOption(text, "--help", "show this text and exit");
  AddOption(text, "--version", "show the version and exit");
  text +=
      "\n"
      "Every profile key is also an option: --cf-capacity 2048 is the same as\n"
      "--set cf_capacity=2048. Flags take no value on the command line; in a\n"
      "profile file they take yes or no.\n";
  return text;
}

std::string CCommandLine::Parse(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only options are accepted: a plain word or a bare "--" is an error.
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      return "unexpected argument '" + arg + "'";
    }
    std::string name = arg.substr(2);
    std::string value;
    bool hasValue = false;
    // In the "--name=value" form the value comes from the same argument, and takeValue then leaves
    // the next argument alone.
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    // Taking the next argument advances i, so the loop does not read that value again as an
    // option.
    const auto takeValue = [&](const std::string& what) -> std::string {
      if (hasValue) return "";
      if (i + 1 >= args.size()) return "--" + name + ": expected " + what + ", got nothing";
      value = args[++i];
      return "";
    };
    const auto noValue = [&]() -> std::string {
      return hasValue ? "--" + name + ": takes no value, got '" + value + "'" : "";
    };

    std::string error;
    if (name == "help") {
      error = noValue();
      help = true;
    } else if (name == "version") {
      error = noValue();
      version = true;
    } else if (name == "verbose") {
      error = noValue();
      verbose = true;
    } else if (name == "pace") {
      error = noValue();
      pace = true;
    } else if (name == "link") {
      error = takeValue("a path");
      // "--link=" gives an empty value, which is caught here as well as a missing one.
      if (error.empty() && value.empty()) error = "--link: expected a path, got an empty text";
      linkPath = value;
    } else if (name == "pipe" || name == "hid") {
      error = noValue();
      device = name == "pipe" ? Device::kPipe : Device::kHid;
    } else if (name == "usb-dir") {
      error = takeValue("a folder");
      if (error.empty() && value.empty()) error = "--usb-dir: expected a folder, got an empty text";
      usbDir = value;
    } else if (name == "pipe-class") {
      error = takeValue("first or second");
      if (error.empty() && value != "first" && value != "second") {
        error = "--pipe-class: expected first or second, got '" + value + "'";
      }
      pipeSecondClass = value == "second";
    } else if (name == "pipe-name") {
      error = takeValue("a name");
      if (error.empty() &&
          (value.empty() || value.find('/') != std::string::npos || value == "." || value == "..")) {
        error = "--pipe-name: expected a folder name, got '" + value + "'";
      }
      pipeName = value;
    } else if (name == "hid-index") {
      error = takeValue("a text");
      if (error.empty() && (value.empty() || value.find('/') != std::string::npos)) {
        error = "--hid-index: expected a text without '/', got '" + value + "'";
      }
      hidIndex = value;
    } else if (name == "hid-vid" || name == "hid-pid") {
      error = takeValue("a number");
      if (error.empty()) {
        // ParseUnsigned accepts decimal or 0x hexadecimal up to 0xFFFF; its message gets the
        // option's name in front.
        const auto id = ParseUnsigned(value, 0, 0xFFFF, error);
        if (!id) {
          error = "--" + name + ": " + error;
        } else {
          (name == "hid-vid" ? hidVendorId : hidProductId) = static_cast<std::uint16_t>(*id);
        }
      }
    } else if (name == "startup-report") {
      error = takeValue("a text");
      // An empty text is allowed here; hasStartupReport distinguishes an empty report from none
      // given.
      startupReport = value;
      hasStartupReport = true;
    } else if (name == "profile") {
      error = takeValue("a file");
      // LoadFile's returned text is the error, empty on success.
      if (error.empty()) error = profile.LoadFile(value);
    } else if (name == "set") {
      error = takeValue("KEY=VALUE");
      if (error.empty()) {
        const std::size_t eq = value.find('=');
        // Returned directly, because this message already names the option.
        if (eq == std::string::npos) return "--set: expected KEY=VALUE, got '" + value + "'";
        error = profile.Set(value.substr(0, eq), value.substr(eq + 1));
        if (!error.empty()) error = "--set: " + error;
        // The origin is recorded only after a successful set, under the key exactly as typed.
        if (error.empty()) profile.origins[value.substr(0, eq)] = "--set";
      }
    } else if (const auto* key = FindKey(name)) {
      if (key->argument.empty()) {
        error = noValue();
        // A flag on the command line is set with "yes", the same value a profile file would give
        // it.
        if (error.empty()) error = profile.Set(key->name, "yes");
      } else {
        error = takeValue(key->argument);
        if (error.empty()) error = profile.Set(key->name, value);
      }
      // "cf_capacity: ..." from the profile reads "--cf-capacity: ..." here.
      if (error.rfind(key->name + ":", 0) == 0) error = "--" + name + error.substr(key->name.size());
      // The origin names the command-line option rather than the key, for messages about where a
      // value came from.
      if (error.empty()) profile.origins[key->name] = "--" + name;
    } else {
      return "unknown option '" + arg + "'";
    }
    if (!error.empty()) return error;
  }
  // Checked after every option, so this error comes whatever the order of --link and --pipe or
  // --hid.
  if (device != Device::kSerial && !linkPath.empty())
    return "--link: only for the pseudo-terminal, not with --pipe or --hid";
  // The flash as all the options together leave it.
  return FlashLayoutProblem(profile);
}

}  // namespace qor::sim
