/*
 * Turns the updater's argument list into TerminalOptions in one pass over the arguments, or stops
 * at the first problem with a message in `error`. Options of the form "--name=value" are split
 * before matching, so each option then takes its value inline or from the next argument through
 * the `value` helper, or rejects any value through `flag`. Numbers pass through ParseInt for a
 * range check. The two configuration answers are only collected during the loop and turned into
 * one answer after it, so they conflict in either order.
 */
#include "updater/terminal/TerminalOptions.h"

#include <charconv>

#include "library/device/DeviceModels.h"
#include "updater/workflow/UpdateTexts.h"

namespace {

// Accepts only a whole decimal int in [low, high]: "12" passes for 1..255, while "12x", " 12",
// "+12" and "" fail, and `value` keeps its old contents on failure.
bool ParseInt(const std::string& text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  int parsed = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (text.empty() || ec != std::errc() || ptr != end || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

}  // namespace

bool ParseTerminalOptions(const std::vector<std::string>& args, TerminalOptions& options,
                          std::string& error) {
  bool keep = false;
  bool replace = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // "--" with nothing after it ends the loop; anything after it is an operand, and none are
    // taken.
    if (arg == "--") {
      if (i + 1 < args.size()) {
        error = "unexpected argument '" + args[i + 1] + "'";
        return false;
      }
      break;
    }
    std::optional<std::string> inlineValue;
    // Only long options are split at '=': "--port=7" becomes "--port" with "7", while "-p=7" stays
    // whole and falls through to the unknown-option branch.
    if (arg.rfind("--", 0) == 0) {
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        inlineValue = arg.substr(equals + 1);
        arg.erase(equals);
      }
    }
    // Takes the inline value if one was given, otherwise consumes the next argument by advancing
    // `i`, so "-p 3" uses up two arguments.
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option '" + arg + "' needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    // A flag given as "--yes=1" fails here instead of silently ignoring the value.
    auto flag = [&](bool& out) {
      if (inlineValue) {
        error = "option '" + arg + "' takes no value";
        return false;
      }
      out = true;
      return true;
    };
    std::string text;
    if (arg == "-h" || arg == "--help") {
      if (!flag(options.help)) return false;
    } else if (arg == "--version") {
      if (!flag(options.version)) return false;
    } else if (arg == "--cli") {
      if (!flag(options.cli)) return false;
    } else if (arg == "-y" || arg == "--yes") {
      if (!flag(options.answers.yes)) return false;
    } else if (arg == "--keep-config") {
      if (!flag(keep)) return false;
    } else if (arg == "--replace-config") {
      if (!flag(replace)) return false;
    } else if (arg == "--repair-ok") {
      if (!flag(options.answers.repairOk)) return false;
    } else if (arg == "-p" || arg == "--port") {
      if (!value(text)) return false;
      if (!ParseInt(text, 1, 255, options.port)) {
        error = "bad port number '" + text + "' (1 to 255)";
        return false;
      }
    } else if (arg == "-t" || arg == "--type") {
      if (!value(text)) return false;
      // The upper bound follows the number of device models, so the accepted range changes with
      // DeviceModels().
      if (!ParseInt(text, 0, static_cast<int>(DeviceModels().size()) - 1, options.type)) {
        error = "bad device type '" + text + "' (3 to 7)";
        return false;
      }
      if (!DeviceModelFor(options.type).UpdaterMayUpdate()) {
        // Their firmware and configuration downloads clear the whole flash:
        // either step of an update would erase what the other wrote or kept.
        error = "device type " + text +
                " clears its whole flash to write firmware or configuration, so an update would erase "
                "the configuration; write these remotes with qortool download-fw and download-cf";
        return false;
      }
    } else if (arg == "--package") {
      if (!value(options.packagePath)) return false;
      if (options.packagePath.empty()) {
        error = "option '--package' needs a file name";
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + arg + "'";
      return false;
    } else {
      error = "unexpected argument '" + arg + "'";
      return false;
    }
  }
  // Checked after the loop so that "--replace-config ... --keep-config" is refused just like the
  // reverse order.
  if (keep && replace) {
    error = "--keep-config and --replace-config answer the same question differently";
    return false;
  }
  if (keep) options.answers.keepConfig = kKeepConfigYes;
  if (replace) options.answers.keepConfig = kKeepConfigNo;
  return true;
}
