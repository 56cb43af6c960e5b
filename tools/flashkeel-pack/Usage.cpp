/*
 * Holds the tool's help and version texts as character arrays for main to print. The help text is
 * a raw string literal, so its quotes and backslashes need no escaping and it prints exactly as
 * laid out, ending in a newline. It lists the build, list and extract commands with their field
 * rules, the options and the exit statuses 0, 1 and 2.
 */
#include "Usage.h"

// Kept equal to the usage block of README.md; a test compares them.
const char kUsage[] = R"(Usage: flashkeel-pack COMMAND [OPTION]... ARGUMENT...
Builds and reads the update package appended to the Flashkeel updater.

Commands:
  build IN OUT --entry FIELDS [--entry FIELDS]...
      Write a copy of the program IN to OUT with a package appended: the data
      of every entry, back to back behind the program in the order given, then
      the table of entries in the same order, then the entry count. IN must
      not carry a package already. OUT is replaced only when all went well
      and the package reads back (through a symbolic link, its target is; a
      device or pipe is written to).
      FIELDS are the entry's fields, separated by commas (no value may hold
      a comma):
        models=NAMES   model names separated by single spaces, 1 to 19
                       printable ASCII characters in all
        kind=KIND      firmware (or 0): a Motorola S-record file, CR LF
                       line ends, that the library's loader accepts;
                       config (or 1): a configuration file
        version=TEXT   firmware: "App. " and four dotted numbers, as in
                       App. 2.5.10.1; config: one to five dotted numbers,
                       as in 3.0; at most 19 characters
        limit=TEXT     firmware only, required: the downgrade limit, an
                       "App. " version or exactly NO LIMIT
        file=PATH      the entry's data, a readable file that is not empty
  list FILE [--json]
      Print the package table of FILE, one line per entry from the start of
      the table, with the tab-separated fields models, kind, size, offset,
      version and limit (bytes other than printable ASCII as \xNN).
  extract FILE PRODUCT DIR [--json]
      Select the entries for PRODUCT as the updater does (an entry is taken
      when its models contain PRODUCT, case-sensitive; of two entries of one
      kind the one nearer the start of the table wins), extract them the
      updater's way, copy them to DIR/firmware and DIR/config (DIR is created
      when missing; a kind without an entry gives an empty file; both files
      or neither) and print the selected versions.

Options:
  --json       print JSON instead of text (list, extract)
  -h, --help   print this help and exit
  --version    print the version and exit

Exit status: 0 on success; 1 when FILE holds no valid package, no entry
names PRODUCT, or an input or file operation fails; 2 on a usage error.
)";

// QOR_VERSION must expand to a string literal, because adjacent literals are joined into one at
// compile time; the text ends in a newline, so it can be printed as it is.
const char kVersionText[] = "flashkeel-pack (qorcom) " QOR_VERSION "\n";
