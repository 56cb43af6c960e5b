/*
 * Turns profile text into values: bounded unsigned numbers in decimal or 0x hex, yes/no words, hex
 * byte strings and separated words, and turns values back into display text as escaped bytes or
 * hex numbers. The parsers return std::nullopt and fill `error` on bad input, leaving it untouched
 * on success; ParseUnsigned and ParseBool trim their input first through Trim.
 */
#include "ProfileValues.h"

#include <cctype>
#include <cstdio>

namespace qor::sim {

std::optional<std::uint64_t> ParseUnsigned(const std::string& text, std::uint64_t min, std::uint64_t max,
                                           std::string& error) {
  const std::string t = Trim(text);
  std::size_t i = 0;
  int base = 10;
  // A 0x prefix counts only when digits follow it; "0x" alone stays decimal and fails on the x.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    i = 2;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  // Reached only by an empty or all-blank text.
  if (i == t.size()) {
    error = "expected a number from " + std::to_string(min) + " to " + std::to_string(max) + ", got '" +
            text + "'";
    return std::nullopt;
  }
  for (; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    int digit = -1;
    if (std::isdigit(c)) digit = c - '0';
    // Letters count only in base 16; in decimal they leave digit at -1 and fail.
    if (base == 16 && std::isxdigit(c) && !std::isdigit(c)) digit = std::tolower(c) - 'a' + 10;
    if (digit < 0) {
      error = "expected a number from " + std::to_string(min) + " to " + std::to_string(max) + ", got '" +
              text + "'";
      return std::nullopt;
    }
    // Stops before value * base + digit would pass UINT64_MAX; e.g. in decimal, value
    // 1844674407370955161 overflows with digit 6 but not with digit 5, which gives exactly
    // UINT64_MAX.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
      overflow = true;
      break;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  // An overflow gets the same range message as an out-of-range value.
  if (overflow || value < min || value > max) {
    error = "expected a number from " + std::to_string(min) + " to " + std::to_string(max) + ", got " + t;
    return std::nullopt;
  }
  return value;
}

std::optional<bool> ParseBool(const std::string& text, std::string& error) {
  std::string t = Trim(text);
  // Lower-cased so "Yes", "ON" and "TRUE" match too.
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "yes" || t == "true" || t == "on" || t == "1") return true;
  if (t == "no" || t == "false" || t == "off" || t == "0") return false;
  error = "expected yes or no, got '" + text + "'";
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text, std::string& error) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Blanks, commas and colons separate bytes but may not split one, so "AB:CD" gives two bytes
    // while "A B" fails.
    if (std::isspace(c) || c == ',' || c == ':') {
      if (high >= 0) {
        error = "hex bytes: digit " + std::string(1, text[i - 1]) + " at position " + std::to_string(i) +
                " has no partner";
        return std::nullopt;
      }
      continue;
    }
    if (!std::isxdigit(c)) {
      error = "hex bytes: expected a hex digit at position " + std::to_string(i + 1) + ", got '" +
              std::string(1, static_cast<char>(c)) + "'";
      return std::nullopt;
    }
    const int digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) {
    error = "hex bytes: odd number of digits";
    return std::nullopt;
  }
  return bytes;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    // Runs of separators make no empty words, so "a,,b" gives two.
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string Trim(const std::string& text) {
  // Only space, tab, CR and LF are trimmed, not every isspace character.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The backslash is doubled so an escape made here differs from the same characters in the
    // input; any other byte outside 0x20..0x7E becomes \xNN in uppercase, e.g. 0xFF gives \xFF,
    // which fits the five-char buffer with its terminator.
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string HexNumber(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace qor::sim
