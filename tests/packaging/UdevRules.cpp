/*
 * Parses udev rules text line by line into rules made of key, attribute, operator and quoted-value
 * entries, recording each problem it finds as a "line N: ..." message instead of stopping.
 * ParseUdevRules splits each entry off the line and passes it to CheckEntry, which judges it
 * against the key tables. A rule whose text cannot be split into entries is dropped. A rule with
 * only CheckEntry errors, or with no assignment, is still kept, and its error is recorded.
 * UdevRule::Has then lets a caller ask whether a rule holds an exact entry.
 */
#include "UdevRules.h"

#include <cctype>
#include <set>
#include <sstream>

namespace qor::test {

namespace {

// Keys udev only compares, only assigns, or both; those with {attribute}.
const std::set<std::string> kMatchOnly = {"ACTION",     "DEVPATH", "KERNEL",  "KERNELS", "SUBSYSTEM",
                                          "SUBSYSTEMS", "DRIVER",  "DRIVERS", "ATTRS",   "TAGS",
                                          "TEST",       "PROGRAM", "RESULT",  "CONST",   "IMPORT"};
const std::set<std::string> kAssignOnly = {"OWNER", "GROUP", "MODE",    "LABEL",
                                           "GOTO",  "RUN",   "OPTIONS", "SECLABEL"};
const std::set<std::string> kEither = {"ENV", "ATTR", "TAG", "NAME", "SYMLINK", "SYSCTL"};
const std::set<std::string> kWithAttribute = {"ENV",    "ATTR", "ATTRS", "SYSCTL",  "TEST",
                                              "IMPORT", "RUN",  "CONST", "SECLABEL"};

// The error of one entry, or "" when it is sound.
std::string CheckEntry(const UdevEntry& entry) {
  // Only == and != compare. Every other operator the parser accepts (=, +=, -=, :=) counts as an
  // assignment, both here and in the rule-level assignment check in ParseUdevRules.
  const bool match = entry.op == "==" || entry.op == "!=";
  // A key must be in one of the three tables. kEither keys pass both direction checks below.
  if (!kMatchOnly.count(entry.key) && !kAssignOnly.count(entry.key) && !kEither.count(entry.key)) {
    return "unknown key " + entry.key;
  }
  // Direction checks: MODE=="0660" fails here and SUBSYSTEM="usb" fails on the next line. Each is
  // reported as "<key> takes no <op>".
  if (match && kAssignOnly.count(entry.key)) return entry.key + " takes no " + entry.op;
  if (!match && kMatchOnly.count(entry.key)) return entry.key + " takes no " + entry.op;
  // Only ENV, ATTR and ATTRS insist on a {attribute}. Other keys may carry one or not without
  // complaint.
  if (entry.attribute.empty() && (entry.key == "ENV" || entry.key == "ATTR" || entry.key == "ATTRS")) {
    return entry.key + " needs {attribute}";
  }
  // Any character outside 0-7 fails, so "066o" is refused. An empty value has no such character
  // and passes.
  if (entry.key == "MODE" && entry.value.find_first_not_of("01234567") != std::string::npos) {
    return "MODE \"" + entry.value + "\" is not octal";
  }
  return "";
}

}  // namespace

// Linear scan comparing all four fields exactly. An entry written without braces has attribute "",
// so callers pass "" for it.
bool UdevRule::Has(const std::string& key, const std::string& attribute, const std::string& op,
                   const std::string& value) const {
  for (const UdevEntry& e : entries) {
    if (e.key == key && e.attribute == attribute && e.op == op && e.value == value) return true;
  }
  return false;
}

UdevRules ParseUdevRules(const std::string& text) {
  UdevRules result;
  std::istringstream lines(text);
  int number = 0;
  // number counts every line read, including blank and comment lines, so messages and
  // UdevRule::line refer to lines of the text as given.
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // fail prefixes the current line number and only records. Each caller decides whether the rule
    // stops there.
    const auto fail = [&](const std::string& what) {
      result.errors.push_back("line " + std::to_string(number) + ": " + what);
    };
    std::size_t pos = line.find_first_not_of(" \t");
    // Blank, whitespace-only and comment lines are skipped without creating a rule.
    if (pos == std::string::npos || line[pos] == '#') continue;
    // Reading back() is fine because a non-blank character was found. A line ending in a backslash
    // is refused whole rather than joined with the next line.
    if (line.back() == '\\') {
      fail("continued lines are not used here");
      continue;
    }
    UdevRule rule;
    rule.line = number;
    // broken marks a tokenizing failure. It ends the entry loop and, further down, drops the whole
    // rule.
    bool broken = false;
    // Example: ATTRS{idVendor}=="1209", MODE="0660" yields {ATTRS, idVendor, ==, 1209} and then
    // {MODE, "", =, 0660}.
    while (pos < line.size() && !broken) {
      UdevEntry entry;
      // A key is a run of uppercase letters and underscores. A lowercase or other character where
      // a key should start gives an empty key.
      while (pos < line.size() && (std::isupper(static_cast<unsigned char>(line[pos])) || line[pos] == '_')) {
        entry.key += line[pos++];
      }
      if (entry.key.empty()) {
        fail("no key at column " + std::to_string(pos + 1));
        broken = true;
        break;
      }
      if (pos < line.size() && line[pos] == '{') {
        const std::size_t close = line.find('}', pos);
        if (close == std::string::npos) {
          fail("unclosed { after " + entry.key);
          broken = true;
          break;
        }
        // Only the text between the braces is kept. ATTRS{idVendor} gives idVendor, and nesting is
        // not considered.
        entry.attribute = line.substr(pos + 1, close - pos - 1);
        pos = close + 1;
      }
      // The two-character operators are tried before "=", so "==" is never read as "=" followed by
      // a stray "=".
      for (const char* op : {"==", "!=", "+=", "-=", ":=", "="}) {
        if (line.compare(pos, std::char_traits<char>::length(op), op) == 0) {
          entry.op = op;
          break;
        }
      }
      if (entry.op.empty()) {
        fail("no operator after " + entry.key);
        broken = true;
        break;
      }
      pos += entry.op.size();
      // The value must begin with a quote right after the operator, so SUBSYSTEM==usb fails here.
      if (pos >= line.size() || line[pos] != '"') {
        fail("value of " + entry.key + " not quoted");
        broken = true;
        break;
      }
      // The value ends at the next quote. There is no escape handling, so a value cannot contain a
      // quote.
      const std::size_t close = line.find('"', pos + 1);
      if (close == std::string::npos) {
        fail("unterminated value of " + entry.key);
        broken = true;
        break;
      }
      entry.value = line.substr(pos + 1, close - pos - 1);
      pos = close + 1;
      // CheckEntry problems are recorded but do not break the rule, so the entry is kept for later
      // checks.
      const std::string error = CheckEntry(entry);
      if (!error.empty()) fail(error);
      rule.entries.push_back(entry);
      // Entries are separated by a comma (and blanks); the line may end here.
      pos = line.find_first_not_of(" \t", pos);
      if (pos == std::string::npos) break;
      if (line[pos] != ',') {
        fail("no comma before column " + std::to_string(pos + 1));
        broken = true;
        break;
      }
      pos = line.find_first_not_of(" \t", pos + 1);
      // A comma followed only by blanks is an error.
      if (pos == std::string::npos) {
        fail("comma at the end of the rule");
        broken = true;
      }
    }
    // A rule cut short by a tokenizing error is not added, so rules holds only fully read lines.
    // Its error stays in errors.
    if (broken) continue;
    bool assigns = false;
    // A rule made only of comparisons is flagged, but it is still appended, like rules with
    // CheckEntry errors.
    for (const UdevEntry& e : rule.entries) assigns = assigns || (e.op != "==" && e.op != "!=");
    if (!assigns) fail("rule assigns nothing");
    result.rules.push_back(rule);
  }
  return result;
}

}  // namespace qor::test
