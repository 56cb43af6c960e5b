#include "CExtractCommand.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "CommandLine.h"
#include "TextOutput.h"
#include "Usage.h"
#include "updater/CPackageFile.h"
#include "updater/CPackageTable.h"
#include "updater/CUpdatePackage.h"

namespace fs = std::filesystem;

namespace {

struct Extracted {
  const char* name;  // "firmware" or "config"
  std::optional<PackageEntry> entry;
  std::string tempFile;
  std::string target;
};

// Copies one extracted file to its place and checks that it holds the whole
// entry (an empty file for a kind without one).
bool Deliver(const Extracted& item, std::string& error) {
  if (item.tempFile.empty()) {
    error = std::string("the ") + item.name + " could not be extracted: no temporary file could be created";
    return false;
  }
  std::error_code ec;
  const std::uintmax_t expected = item.entry ? item.entry->size : 0;
  const std::uintmax_t got = fs::file_size(item.tempFile, ec);
  if (ec || got != expected) {
    error = std::string("the ") + item.name + " could not be extracted: expected " +
            std::to_string(expected) + " bytes in " + item.tempFile + ", got " +
            (ec ? ec.message() : std::to_string(got));
    return false;
  }
  fs::copy_file(item.tempFile, item.target, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = item.target + ": " + ec.message();
    return false;
  }
  return true;
}

std::string TextLine(const Extracted& item) {
  std::ostringstream line;
  line << item.name << ": ";
  if (!item.entry) {
    line << "no entry, 0 bytes";
  } else {
    line << PlainText(item.entry->Version());
    if (item.entry->kind == kPackageKindFirmware) line << ", limit " << PlainText(item.entry->Limit());
    line << ", " << item.entry->size << " bytes";
  }
  line << " -> " << item.target;
  return line.str();
}

std::string JsonObject(const Extracted& item) {
  std::ostringstream json;
  json << "{\"selected\": " << (item.entry ? "true" : "false");
  if (item.entry) {
    json << ", \"models\": " << JsonString(item.entry->Models())
         << ", \"version\": " << JsonString(item.entry->Version());
    if (item.entry->kind == kPackageKindFirmware) json << ", \"limit\": " << JsonString(item.entry->Limit());
    json << ", \"offset\": " << item.entry->offset;
  }
  json << ", \"size\": " << (item.entry ? item.entry->size : 0) << ", \"path\": " << JsonString(item.target)
       << "}";
  return json.str();
}

}  // namespace

int CExtractCommand::Run(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, {"--json"}, {}, parsed, error)) return ReportUsage("extract: " + error);
  if (parsed.help) {
    std::cout << kUsage;
    return 0;
  }
  if (parsed.positional.size() != 3) return ReportUsage("extract needs FILE, PRODUCT and DIR");
  const std::string& path = parsed.positional[0];
  const std::string& product = parsed.positional[1];
  const fs::path dir = parsed.positional[2];

  // The same reading as the updater's, for a message that says why.
  CPackageFile file;
  if (!file.Open(path, &error)) return ReportError(error);
  CPackageTable table;
  if (!table.Read(file)) return ReportError(path + ": no valid package: " + table.Error());
  const PackageSelection selection = table.Select(product);
  if (!selection.matched) {
    return ReportError(path + ": no entry names '" + PlainText(product) + "' (" +
                       std::to_string(table.Count()) + " entries; see flashkeel-pack list)");
  }

  CUpdatePackage package;
  if (!package.FindPackageEntries(product, path)) {
    return ReportError(path + ": the package changed while it was read");
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ReportError(dir.string() + ": " + ec.message());

  const Extracted items[] = {
      {"firmware", selection.firmware, package.FirmwareFile(), (dir / "firmware").string()},
      {"config", selection.config, package.ConfigFile(), (dir / "config").string()},
  };
  for (const Extracted& item : items) {
    if (!Deliver(item, error)) return ReportError(error);
  }

  if (parsed.flags.count("--json")) {
    std::cout << "{\"file\": " << JsonString(path) << ", \"product\": " << JsonString(product)
              << ", \"firmware\": " << JsonObject(items[0]) << ", \"config\": " << JsonObject(items[1])
              << "}\n";
  } else {
    for (const Extracted& item : items) std::cout << TextLine(item) << '\n';
  }
  return std::cout.flush() ? 0 : ReportError("writing to standard output failed");
}
