// A reader of udev rules files that knows the keys, their operators and the
// quoting udev accepts, so that a test can check what the rules say rather
// than how they are spelt.
#pragma once

#include <string>
#include <vector>

namespace qor::test {

struct UdevEntry {
  std::string key;        // ATTRS
  std::string attribute;  // idVendor (inside braces), or empty
  std::string op;         // == != = += -= :=
  std::string value;      // without the quotes
};

struct UdevRule {
  int line = 0;
  std::vector<UdevEntry> entries;

  // True when the rule has an entry exactly like this one.
  bool Has(const std::string& key, const std::string& attribute, const std::string& op,
           const std::string& value) const;
  // True when the rule's first entry with this key (and attribute) is a match.
  bool Matches(const std::string& key, const std::string& attribute, const std::string& value) const {
    return Has(key, attribute, "==", value);
  }
};

struct UdevRules {
  std::vector<UdevRule> rules;
  std::vector<std::string> errors;  // "line N: what is wrong"
};

UdevRules ParseUdevRules(const std::string& text);

}  // namespace qor::test
