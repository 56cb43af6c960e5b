/*
 * Turns one build-command entry, given as comma-separated NAME=VALUE fields, into checked field
 * values, checks the file it names, and makes its package table entry. Parse splits on commas and
 * then on the first '=', refuses unknown or repeated names, and requires models, kind, version and
 * file; limit is required for firmware and refused for config. CheckFile must come after Parse,
 * because it reads `file` and `kind` and sets fileSize, which ToEntry narrows to 32 bits. Every
 * failing check leaves a message in `error` and returns false, and fields already assigned keep
 * their values.
 */
#include "EntryFields.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "FirmwareFileCheck.h"
#include "updater/package/VersionNumbers.h"

namespace {

// The longest text Parse accepts for models, version and limit; one byte of kPackageTextFieldSize
// is left for the terminating NUL.
constexpr std::size_t kMaxText = kPackageTextFieldSize - 1;  // the field keeps a NUL

// Always returns at least one part; separators at the ends or side by side give empty parts, so
// "a,,b" yields "a", "", "b" and "" yields one empty part. When find returns npos, substr takes
// the rest of the text.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Nine digits at most: 999999999 stays below 2147483647, while a ten-digit component could exceed
// it.
bool IsNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;  // keeps every component a positive int32
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "a.b.c" with `min` to `max` components, each a decimal number.
bool IsDotted(const std::string& text, std::size_t min, std::size_t max) {
  const std::vector<std::string> parts = Split(text, '.');
  if (parts.size() < min || parts.size() > max) return false;
  for (const std::string& part : parts) {
    if (!IsNumber(part)) return false;
  }
  return true;
}

bool IsAppVersion(const std::string& text) {
  return text.rfind("App. ", 0) == 0 && IsDotted(text.substr(5), 4, 4);
}

// Leading and trailing spaces are refused first, which ensures text[i + 1] exists whenever c is a
// space. Any byte outside '!'..'~' other than a single space fails, so tabs, doubled spaces and
// non-ASCII bytes are refused.
bool IsModelList(const std::string& text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' ? text[i + 1] == ' ' : (c < '!' || c > '~')) return false;
  }
  return true;
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

bool EntryFields::Parse(const std::string& text, std::string& error) {
  std::map<std::string, std::string> fields;
  for (const std::string& part : Split(text, ',')) {
    // Only the first '=' splits, so a value may itself hold '=': "file=a=b" names the path "a=b".
    const std::size_t equals = part.find('=');
    if (equals == std::string::npos) {
      error = "field " + Quoted(part) + " has no '=', expected NAME=VALUE";
      return false;
    }
    const std::string name = part.substr(0, equals);
    if (name != "models" && name != "kind" && name != "version" && name != "limit" && name != "file") {
      error = "unknown field " + Quoted(name) + ", expected models, kind, version, limit or file";
      return false;
    }
    // emplace keeps an existing key and reports false, which is how a repeated name is caught.
    if (!fields.emplace(name, part.substr(equals + 1)).second) {
      error = "field " + name + " given twice";
      return false;
    }
  }
  // limit is not in this list because whether it is required depends on the kind, checked further
  // down.
  for (const char* name : {"models", "kind", "version", "file"}) {
    if (!fields.count(name)) {
      error = std::string("field ") + name + " missing";
      return false;
    }
  }

  // The kind is settled first because the version and limit rules below depend on it.
  const std::string& kindText = fields["kind"];
  if (kindText == "firmware" || kindText == "0") {
    kind = kPackageKindFirmware;
  } else if (kindText == "config" || kindText == "1") {
    kind = kPackageKindConfig;
  } else {
    error = "kind " + Quoted(kindText) + ", expected firmware (0) or config (1)";
    return false;
  }

  models = fields["models"];
  // Length is checked before content, so an overlong value is reported with its character count.
  if (models.size() > kMaxText) {
    error = "models " + Quoted(models) + " is " + std::to_string(models.size()) +
            " characters, expected at most " + std::to_string(kMaxText);
    return false;
  }
  if (!IsModelList(models)) {
    error =
        "models " + Quoted(models) + ", expected model names of printable ASCII separated by single spaces";
    return false;
  }

  version = fields["version"];
  const bool firmware = kind == kPackageKindFirmware;
  if (version.size() > kMaxText) {
    error = "version " + Quoted(version) + " is " + std::to_string(version.size()) +
            " characters, expected at most " + std::to_string(kMaxText);
    return false;
  }
  // Firmware versions need the "App. " form with four numbers; config versions take one to five
  // bare numbers, so "3.0" passes only for config.
  if (firmware ? !IsAppVersion(version) : !IsDotted(version, 1, 5)) {
    error = "version " + Quoted(version) + ", expected " +
            (firmware ? "\"App. \" and four dotted numbers, as in App. 2.5.10.1"
                      : "one to five dotted numbers, as in 3.0");
    return false;
  }

  if (!firmware) {
    if (fields.count("limit")) {
      error = "limit " + Quoted(fields["limit"]) + " given for a config entry, expected none";
      return false;
    }
    // Cleared so a config entry always carries an empty limit into ToEntry.
    limit.clear();
  } else {
    if (!fields.count("limit")) {
      error = "field limit missing, expected an \"App. \" version or NO LIMIT for a firmware entry";
      return false;
    }
    limit = fields["limit"];
    // A limit that IsNoLimit accepts skips the other checks; anything else must fit the field and
    // have the same "App. " form as a firmware version.
    if (!IsNoLimit(limit) && (limit.size() > kMaxText || !IsAppVersion(limit))) {
      error = "limit " + Quoted(limit) + ", expected \"App. \" and four dotted numbers, or exactly NO LIMIT";
      return false;
    }
  }

  file = fields["file"];
  // Only emptiness is checked here; whether the path exists is left to CheckFile.
  if (file.empty()) {
    error = "field file is empty, expected a path";
    return false;
  }
  return true;
}

bool EntryFields::CheckFile(std::string& error) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes the next check.
  if (::stat(file.c_str(), &st) != 0) {
    error = file + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = file + ": not a regular file";
    return false;
  }
  // Opening the stream only proves the file is readable; nothing is read from it here.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file + ": cannot be read";
    return false;
  }
  fileSize = static_cast<std::uint64_t>(st.st_size);
  if (fileSize == 0) {
    error = file + ": file is empty, expected the entry's data";
    return false;
  }
  // ToEntry stores the size in 32 bits, so 4294967295 bytes is the largest file taken.
  if (fileSize > 0xffffffffu) {
    error = file + ": " + std::to_string(fileSize) + " bytes, expected at most 4294967295";
    return false;
  }
  // The firmware check's message is prefixed with the path, so the same string is both its output
  // and the input of the concatenation.
  if (kind == kPackageKindFirmware && !CheckFirmwareFile(file, error)) {
    error = file + ": " + error;
    return false;
  }
  return true;
}

// The cast keeps the full size only because CheckFile refused anything above 0xffffffff; the
// caller decides the offset.
PackageEntry EntryFields::ToEntry(std::uint32_t offset) const {
  PackageEntry entry;
  PackageEntry::SetField(entry.models, models);
  entry.size = static_cast<std::uint32_t>(fileSize);
  entry.offset = offset;
  PackageEntry::SetField(entry.version, version);
  PackageEntry::SetField(entry.limit, limit);
  entry.kind = kind;
  return entry;
}
