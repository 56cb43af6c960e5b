#include "CExtractCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "CommandLine.h"
#include "TextOutput.h"
#include "Usage.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"
#include "tools/support/OutputFile.h"
#include "updater/package/CPackageFile.h"
#include "updater/package/CPackageTable.h"
#include "updater/package/CUpdatePackage.h"

namespace fs = std::filesystem;

namespace {

struct Extracted {
  const char* name;  // "firmware" or "config"
  std::optional<PackageEntry> entry;
  std::string tempFile;
  std::string target;
};

// The updater's temporary directory (see CUpdatePackage::MakeTempFileNames).
std::string UpdaterTempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Why `bytes` bytes cannot be put into a new file in `dir`, as the system
// says it, or "" when they can (the failure that happened is gone).
std::string WhyNotWritable(const std::string& dir, std::uint64_t bytes) {
  std::string pattern = dir + "/qor-probe-XXXXXX";
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.IsOpen()) return std::strerror(errno);
  const int result = bytes == 0 ? 0 : ::posix_fallocate(fd.Get(), 0, static_cast<off_t>(bytes));
  ::unlink(pattern.c_str());
  return result == 0 ? std::string() : std::strerror(result);
}

// The updater's extraction of one kind left a temporary file of the entry's
// size (an empty one for a kind without an entry). The updater's code keeps
// no reason for a failure, so the reason is asked of the system again.
bool CheckExtracted(const Extracted& item, std::string& error) {
  const std::uint64_t expected = item.entry ? item.entry->size : 0;
  const std::string what = std::string("the ") + item.name + " could not be extracted";
  if (item.tempFile.empty()) {
    const std::string dir = UpdaterTempDirectory();
    const std::string why = WhyNotWritable(dir, 0);
    error = what + ": cannot create a temporary file in " + dir + (why.empty() ? "" : ": " + why);
    return false;
  }
  std::error_code ec;
  const std::uintmax_t got = fs::file_size(item.tempFile, ec);
  if (!ec && got == expected) return true;
  const std::string dir = fs::path(item.tempFile).parent_path().string();
  std::string why = ec ? ec.message() : WhyNotWritable(dir, expected);
  error = what + " into " + dir + ": expected " + std::to_string(expected) + " bytes, got " +
          (ec ? std::string("none") : std::to_string(got)) + (why.empty() ? "" : ": " + why);
  return false;
}

// Copies the extracted temporary file into `out`.
bool Stage(const Extracted& item, qor::tools::OutputFile& out, std::string& error) {
  UniqueFd in(::open(item.tempFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.IsOpen()) {
    error = item.tempFile + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = item.tempFile + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (const int errnum = qor::platform::WriteAll(out.fd(), buffer, static_cast<std::size_t>(n));
        errnum != 0) {
      error = out.WriteError(errnum);
      return false;
    }
  }
}

// DIR and the folders above it that are missing, made for the outputs and
// removed again (when still empty) if the extraction fails.
class MadeDirectories {
 public:
  bool Make(const fs::path& dir, std::string& error) {
    std::error_code ec;
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
      m_made.push_back(p);
      if (p == p.parent_path()) break;
    }
    const fs::file_status status = fs::status(dir, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
      error = dir.string() + ": exists and is not a directory";
      return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
      error = dir.string() + ": cannot create: " + ec.message();
      Undo();
      return false;
    }
    return true;
  }
  void Keep() { m_made.clear(); }
  ~MadeDirectories() { Undo(); }

 private:
  void Undo() {
    std::error_code ignored;
    for (const fs::path& p : m_made) fs::remove(p, ignored);  // leaf first; only empty ones go
    m_made.clear();
  }
  std::vector<fs::path> m_made;
};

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
  const Extracted items[] = {
      {"firmware", selection.firmware, package.FirmwareFile(), (dir / "firmware").string()},
      {"config", selection.config, package.ConfigFile(), (dir / "config").string()},
  };
  // Both kinds are extracted whole before anything goes to DIR; then both
  // files are staged there, and only then do they take their names, so that
  // a failure leaves neither.
  for (const Extracted& item : items) {
    if (!CheckExtracted(item, error)) return ReportError(error);
  }
  MadeDirectories made;
  if (!made.Make(dir, error)) return ReportError(error);
  qor::tools::OutputFile outputs[] = {qor::tools::OutputFile(items[0].target),
                                      qor::tools::OutputFile(items[1].target)};
  for (std::size_t i = 0; i < std::size(items); ++i) {
    if (!outputs[i].Open()) return ReportError(outputs[i].Error());
    if (!Stage(items[i], outputs[i], error)) return ReportError(error);
  }
  if (!outputs[0].Commit()) return ReportError(outputs[0].Error());
  if (!outputs[1].Commit()) {
    if (!outputs[0].InPlace()) ::unlink(outputs[0].ReplacedFile().c_str());
    return ReportError(outputs[1].Error());
  }
  made.Keep();

  if (parsed.flags.count("--json")) {
    std::cout << "{\"file\": " << JsonString(path) << ", \"product\": " << JsonString(product)
              << ", \"firmware\": " << JsonObject(items[0]) << ", \"config\": " << JsonObject(items[1])
              << "}\n";
  } else {
    for (const Extracted& item : items) std::cout << TextLine(item) << '\n';
  }
  return std::cout.flush() ? 0 : ReportError("writing to standard output failed");
}
