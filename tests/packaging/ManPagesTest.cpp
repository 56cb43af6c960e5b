// Every program's man page says what its --help says, in the same order, and
// groff reads it without a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "RunCommand.h"

namespace qor::test {
namespace {

struct Program {
  std::string name;
  std::string path;
};

std::vector<Program> Programs() {
  std::vector<Program> programs;
  std::istringstream list(QOR_MAN_PROGRAMS);
  for (std::string entry; std::getline(list, entry, '|');) {
    const std::size_t equals = entry.find('=');
    programs.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
  }
  return programs;
}

// Runs of blanks made one space, letters made small: rendering reflows the
// text and the page's headings may capitalise a first letter.
std::string Normalized(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// The pieces of a help text that a page must carry: each line's term and
// description (split at runs of two or more blanks), without the layout's
// own words ("Usage:", headings, "Exit status:").
std::vector<std::string> HelpPieces(const std::string& help) {
  std::vector<std::string> pieces;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || (line[0] != ' ' && line.back() == ':')) continue;
    for (const char* prefix : {"Usage: ", "Exit status: "}) {
      if (line.rfind(prefix, 0) == 0) line.erase(0, std::char_traits<char>::length(prefix));
    }
    std::size_t pos = line.find_first_not_of(' ');
    while (pos != std::string::npos) {
      std::size_t gap = line.find("  ", pos);
      pieces.push_back(Normalized(line.substr(pos, gap == std::string::npos ? gap : gap - pos)));
      pos = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
    }
  }
  return pieces;
}

TEST(ManPages, CarryEachProgramsHelpAndRenderCleanly) {
  if (!ProgramExists("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  const std::vector<Program> programs = Programs();
  ASSERT_GE(programs.size(), 4u);
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    const std::string page = std::string(QOR_MAN_DIR) + "/" + program.name + ".1";
    const CommandResult help = RunCommand({program.path, "--help"});
    ASSERT_EQ(help.exitCode, 0);
    // One line per paragraph: nothing is hyphenated or broken across lines.
    const CommandResult rendered =
        RunCommand({"groff", "-man", "-Tascii", "-P-cbou", "-rLL=3000n", "-ww", page});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(rendered.err, "") << "groff warnings";
    const std::string text = Normalized(rendered.out);
    std::size_t cursor = 0;
    for (const std::string& piece : HelpPieces(help.out)) {
      const std::size_t found = text.find(piece, cursor);
      EXPECT_NE(found, std::string::npos) << "not in the page (or out of order): " << piece;
      if (found != std::string::npos) cursor = found + piece.size();
    }
    std::ifstream source(page);
    std::string first, second;
    std::getline(source, first);
    std::getline(source, second);
    std::string upper = program.name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(second.rfind(".TH " + upper + " 1 \"\" \"qorcom " QOR_VERSION "\"", 0), 0u) << second;
    EXPECT_NE(text.find("name " + Normalized(program.name) + " - "), std::string::npos) << "NAME line";
  }
}

}  // namespace
}  // namespace qor::test
