/*
 * Prints the package table of one file, read with the same CPackageFile and CPackageTable as the
 * updater, either as tab-separated lines or as a single JSON object with the count, the table's
 * offset and every entry. A file that cannot be opened or has no valid table ends with ReportError
 * and the reader's reason.
 */
#include "CListCommand.h"

#include <iostream>

#include "CommandLine.h"
#include "TextOutput.h"
#include "Usage.h"
#include "updater/package/CPackageFile.h"
#include "updater/package/CPackageTable.h"

int CListCommand::Run(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, {"--json"}, {}, parsed, error)) return ReportUsage("list: " + error);
  if (parsed.help) {
    std::cout << kUsage;
    return 0;
  }
  if (parsed.positional.size() != 1) return ReportUsage("list needs exactly one FILE");
  const std::string& path = parsed.positional[0];

  CPackageFile file;
  if (!file.Open(path, &error)) return ReportError(error);
  CPackageTable table;
  if (!table.Read(file)) return ReportError(path + ": no valid package: " + table.Error());

  if (parsed.flags.count("--json")) {
    std::cout << "{\"file\": " << JsonString(path) << ", \"count\": " << table.Count()
              << ", \"table_offset\": " << table.TableStart() << ", \"entries\": [";
    // The first entry is preceded by a newline and indent, each later one by a comma as well, so
    // an empty table prints "[\n]" with no stray comma.
    const char* separator = "\n  ";
    for (const PackageEntry& e : table.Entries()) {
      std::cout << separator << "{\"models\": " << JsonString(e.Models()) << ", \"kind\": " << e.kind
                << ", \"kind_name\": " << JsonString(KindName(e.kind)) << ", \"size\": " << e.size
                << ", \"offset\": " << e.offset << ", \"version\": " << JsonString(e.Version())
                << ", \"limit\": " << JsonString(e.Limit()) << "}";
      separator = ",\n  ";
    }
    std::cout << "\n]}\n";
  } else {
    for (const PackageEntry& e : table.Entries()) {
      // Each line holds models, kind name, size, offset, version and limit separated by tabs, with
      // the text fields passed through PlainText.
      std::cout << PlainText(e.Models()) << '\t' << KindName(e.kind) << '\t' << e.size << '\t' << e.offset
                << '\t' << PlainText(e.Version()) << '\t' << PlainText(e.Limit()) << '\n';
    }
  }
  // The flush shows whether standard output took everything; a closed pipe or full disk gives an
  // error status instead of 0.
  return std::cout.flush() ? 0 : ReportError("writing to standard output failed");
}
