// The shared library exports exactly the C interface: every name of the
// interface, and nothing else (no C++ symbol, no helper).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Lists the library's defined dynamic symbols by running nm and keeping the third field of each
// output line; a line with fewer fields is skipped. If the command cannot start, the set is empty.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  pclose(pipe);
  return names;
}

// Reads one name per line from the expected-exports file, skipping empty lines and lines that
// start with '#'.
std::set<std::string> ExpectedExports() {
  std::set<std::string> names;
  std::ifstream in(QOR_EXPECTED_EXPORTS);
  for (std::string name; std::getline(in, name);) {
    if (!name.empty() && name[0] != '#') names.insert(name);
  }
  return names;
}

TEST(ExportedSymbols, AreExactlyTheInterface) {
  const std::set<std::string> expected = ExpectedExports();
  ASSERT_FALSE(expected.empty());
  const std::set<std::string> actual = DefinedDynamicSymbols(QOR_LIBRARY_FILE);
  ASSERT_FALSE(actual.empty()) << "could not list the symbols of " << QOR_LIBRARY_FILE;
  for (const auto& name : expected) EXPECT_TRUE(actual.count(name)) << "missing export " << name;
  // The two loops check both directions: every expected name is exported, and nothing else is.
  for (const auto& name : actual) EXPECT_TRUE(expected.count(name)) << "unexpected symbol " << name;
}

}  // namespace
