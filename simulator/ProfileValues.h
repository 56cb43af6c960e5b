// Conversions of the texts of a profile or a command line into values, with
// messages that say what was expected and what came; and back, values written
// for the trace lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor::sim {

// Decimal, or hexadecimal with 0x; the whole text must be the number and lie
// within [min, max]. On failure `error` is set and nothing is returned.
std::optional<std::uint64_t> ParseUnsigned(const std::string& text, std::uint64_t min, std::uint64_t max,
                                           std::string& error);

// yes/no, true/false, on/off, 1/0.
std::optional<bool> ParseBool(const std::string& text, std::string& error);

// Hexadecimal bytes, optionally separated by blanks, commas or colons ("01 a2 FF", "01a2ff").
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text, std::string& error);

// Words separated by commas and/or blanks ("GPID, GBLV").
std::vector<std::string> SplitWords(const std::string& text);

// The text with leading and trailing blanks removed.
std::string Trim(const std::string& text);

// Bytes written so a person can read them: printable ASCII as it is, the rest
// as \n, \r or \xHH.
std::string Printable(const std::string& bytes);

// A number as a person reads it in a trace line: 0x and upper-case hexadecimal digits.
std::string HexNumber(std::uint32_t value);

}  // namespace qor::sim
