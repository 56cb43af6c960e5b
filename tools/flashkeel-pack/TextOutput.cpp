#include "TextOutput.h"

#include <cstdio>

#include "updater/package/PackageEntry.h"

std::string PlainText(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // Five bytes hold the four characters of "\xNN" and the NUL snprintf adds.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[7];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    }
  }
  return out + "\"";
}

// Kinds other than the two known ones print as their number, so a table with unknown kinds still
// lists.
std::string KindName(unsigned kind) {
  if (kind == kPackageKindFirmware) return "firmware";
  if (kind == kPackageKindConfig) return "config";
  return std::to_string(kind);
}
