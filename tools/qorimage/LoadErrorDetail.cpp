/*
 * Gives a loader error more detail from the line it names. SplitLoadError separates the line
 * number from the message. LineOfFile reads that line again, counting line ends either the
 * loader's way or with single ends. ExplainLoadError compares the message with three CHexFile
 * messages and then works out one of three details: the expected checksum, the first non-hex
 * column, or the character after the record's counted length. A line that starts with ':' is read
 * as Intel hex, and any other line as an S-record with a two-character head.
 */
#include "tools/qorimage/LoadErrorDetail.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "library/image/CHexFile.h"

namespace qorimage {

namespace {

// LineOfFile stops collecting characters at this length.
constexpr std::size_t kLongestLine = 4096;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of the hex pairs from `from` on, as far as they are hex.
std::vector<unsigned> HexBytes(const std::string& line, std::size_t from) {
  std::vector<unsigned> bytes;
  // Stops at the first non-hex pair or at a lone last character: "10A0Zx" from 0 gives {0x10,
  // 0xA0}.
  for (std::size_t i = from; i + 1 < line.size(); i += 2) {
    const int high = HexValue(line[i]);
    const int low = HexValue(line[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<unsigned>(high * 16 + low));
  }
  return bytes;
}

std::string Byte(unsigned value) {
  char text[8];
  // The mask keeps the text to two digits.
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string Shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (c == '\r') return "CR";
  if (c == '\n') return "LF";
  if (std::isprint(u)) return std::string("'") + c + "'";
  return "byte 0x" + Byte(u);
}

// Characters of the whole record (marker, pairs and checksum), or 0 when the
// count cannot be read.
std::size_t RecordLength(const std::string& line) {
  if (!line.empty() && line[0] == ':') {
    const auto bytes = HexBytes(line, 1);
    // An Intel record is ':' followed by hex pairs for the count, two address bytes, the type, N
    // data bytes and the checksum, so count 0x10 gives 1 + 2*21 = 43. In an S-record the count
    // covers the pairs after it, so count 0x13 gives 4 + 38 = 42.
    return bytes.empty() ? 0 : 1 + 2 * (5 + bytes[0]);
  }
  const auto bytes = HexBytes(line, 2);
  return bytes.empty() ? 0 : 4 + 2 * bytes[0];
}

}  // namespace

LoadError SplitLoadError(const std::string& text) {
  LoadError error;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "Error in line %d: %n", &error.line, &consumed) == 1 && consumed > 0) {
    error.message = text.substr(static_cast<std::size_t>(consumed));
  } else {
    error.line = 0;
    error.message = text;
  }
  return error;
}

std::string LineOfFile(int fd, int line, bool anySingleEnd) {
  std::string text;
  int current = 1;
  char held = 0;  // a CR or LF whose partner is still to come
  auto isEnd = [](char c) { return c == '\r' || c == '\n'; };
  // Takes one character; true once the wanted line is complete.
  auto feed = [&](char c) {
    if (held != 0) {
      const char first = held;
      held = 0;
      // In loader mode, any two ends form a pair. With anySingleEnd, only CR followed by LF does,
      // and any other second character is handled again below as a new character.
      const bool pair = anySingleEnd ? first == '\r' && c == '\n' : isEnd(c);
      if (++current > line) return true;
      if (pair) return false;
    }
    if (isEnd(c)) {
      held = c;
    } else if (current == line) {
      // A NUL or 0x1A byte ends the collected text early, and so does reaching kLongestLine.
      if (c == '\0' || c == 0x1A || text.size() >= kLongestLine) return true;
      text += c;
    }
    return false;
  };
  std::vector<char> buffer(64 * 1024);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
    if (n <= 0) break;
    offset += n;
    for (ssize_t i = 0; i < n; ++i) {
      if (feed(buffer[static_cast<std::size_t>(i)])) return text;
    }
  }
  // At end of file the result is whatever was collected, which is "" when the file has fewer
  // lines.
  return text;
}

std::string ExplainLoadError(const LoadError& error, const std::string& line) {
  const bool intel = !line.empty() && line[0] == ':';
  if (error.message == CHexFile::kChecksumError) {
    const std::size_t length = RecordLength(line);
    const auto bytes = HexBytes(line, intel ? 1 : 2);
    // The number of pairs after the record's head: 43 Intel characters give (43-1)/2 = 21, and all
    // of them must be present.
    const std::size_t pairs = length == 0 ? 0 : (length - (intel ? 1 : 2)) / 2;
    if (pairs == 0 || bytes.size() < pairs) return {};
    unsigned sum = 0;
    // Adds every byte except the last, which is the record's own checksum.
    for (std::size_t i = 0; i + 1 < pairs; ++i) sum += bytes[i];
    // For a sum of 0x1F3, Intel expects (0x100-0xF3)&0xFF = 0x0D, and an S-record expects
    // ~0x1F3&0xFF = 0x0C.
    const unsigned expected = intel ? (0x100 - (sum & 0xFF)) & 0xFF : ~sum & 0xFF;
    return "checksum incorrect, expected " + Byte(expected) + ", got " + Byte(bytes[pairs - 1]);
  }
  if (error.message == CHexFile::kExpectedHex) {
    std::size_t i = intel ? 1 : 2;
    while (i < line.size() && HexValue(line[i]) >= 0) ++i;
    if (i < line.size())
      return "column " + std::to_string(i + 1) + ": expected a hex digit, got " + Shown(line[i]);
    const std::size_t length = RecordLength(line);
    // Every character is hex, so the line is shorter than its own count asks for.
    if (length > line.size()) {
      return "record cut short: " + std::to_string(line.size()) + " characters, its count asks for " +
             std::to_string(length);
    }
    return {};
  }
  if (error.message == CHexFile::kExpectedLineEnd) {
    const std::size_t length = RecordLength(line);
    // The record is complete, but more characters follow it.
    if (length > 0 && line.size() > length) {
      return "column " + std::to_string(length + 1) + ": expected the line to end after the record, got " +
             Shown(line[length]);
    }
  }
  return {};
}

}  // namespace qorimage
