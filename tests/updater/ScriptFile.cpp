/*
 * Parses a script file, one line at a time, into a LibraryScript and also into the log path and
 * the installer list used by the scripted library. The first word of each line picks the setting,
 * and the rest of the line is its value. Text values go through Unescaped, and TextValue turns the
 * exact value "!fail" into an empty optional. A later line replaces an earlier one for the same
 * key. installer lines append instead, and result and gate lines are kept per name.
 */
#include "ScriptFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end stays as it is. Any other escaped character stands for itself,
    // so a doubled backslash gives one backslash.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> TextValue(const std::string& value) {
  // Only the exact value means failure. An escaped "\!fail" unescapes to the literal text "!fail"
  // instead.
  if (value == "!fail") return std::nullopt;
  return Unescaped(value);
}

}  // namespace

bool LoadLibraryScript(const std::string& path, LibraryScript& script, std::string& log,
                       std::vector<std::string>& installers) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    // A line without a space gets an empty value; for a text key that gives empty text.
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    std::istringstream words(value);
    std::string name;
    if (key == "boot-information")
      script.bootInformation = TextValue(value);
    else if (key == "product-information")
      script.productInformation = TextValue(value);
    else if (key == "application-information")
      script.applicationInformation = TextValue(value);
    else if (key == "cf-information")
      script.cfInformation = TextValue(value);
    else if (key == "boot-from-boot")
      script.bootFromBoot = TextValue(value);
    else if (key == "start-up-message")
      script.startUpMessage = TextValue(value);
    else if (key == "last-error")
      script.lastError = Unescaped(value);
    else if (key == "job-name")
      script.jobName = Unescaped(value);
    else if (key == "progress")
      script.progress = std::atoi(value.c_str());
    else if (key == "log")
      log = value;
    else if (key == "installer")
      installers.push_back(value);
    else if (key == "battery") {
      script.batteryLevels.clear();
      // Levels are read as integers until the first word that is not a number, so "battery 80 40"
      // gives {80, 40}.
      for (int level; words >> level;) script.batteryLevels.push_back(level);
    } else if (key == "result") {
      std::string result;
      words >> name >> result;
      // Any word other than exactly "true", or a missing word, records false.
      script.results[name] = result == "true";
    } else if (key == "gate") {
      std::string file;
      words >> name >> file;
      script.gates[name] = file;
    } else {
      // An unknown key stops the load, but the settings from earlier lines stay in script.
      std::fprintf(stderr, "flashkeel-scripted: %s: unknown key '%s'\n", path.c_str(), key.c_str());
      return false;
    }
  }
  return true;
}
