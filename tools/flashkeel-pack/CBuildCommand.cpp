/*
 * Runs the build subcommand: it parses IN, OUT and one or more --entry values, has each
 * EntryFields parse its text and check its file, then hands the list to CPackageWriter, which
 * writes OUT. Mistakes in the command line return ReportUsage's status, and failures of files or
 * of the write return ReportError's.
 */
#include "CBuildCommand.h"

#include <iostream>

#include "CPackageWriter.h"
#include "CommandLine.h"
#include "EntryFields.h"
#include "Usage.h"

int CBuildCommand::Run(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, {}, {"--entry"}, parsed, error)) return ReportUsage("build: " + error);
  if (parsed.help) {
    std::cout << kUsage;
    return 0;
  }
  if (parsed.positional.size() != 2) return ReportUsage("build needs IN and OUT");
  const std::vector<std::string>& fields = parsed.values["--entry"];
  if (fields.empty()) return ReportUsage("build needs at least one --entry");

  std::vector<EntryFields> entries(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Entries are numbered from 1 in the order given, so "--entry 2: ..." names the second --entry
    // on the command line.
    const std::string where = "--entry " + std::to_string(i + 1) + ": ";
    if (!entries[i].Parse(fields[i], error)) return ReportUsage(where + error);
    if (!entries[i].CheckFile(error)) return ReportError(where + error);
  }
  CPackageWriter writer;
  if (!writer.Write(parsed.positional[0], parsed.positional[1], entries, error)) return ReportError(error);
  return 0;
}
