/*
 * Parses the qorimage command line with getopt_long. Options that exist only in long form get
 * codes from 256 up. Their values are checked as they come: format names against a fixed list,
 * addresses through ParseAddress. Parse returns the first problem as one line; otherwise the
 * remaining arguments become the operands in order.
 */
#include "tools/qorimage/Options.h"

#include <getopt.h>

#include <cctype>

namespace qorimage {

namespace {

// Codes from 256 up cannot equal any character getopt_long returns, such as 'h', '?' or ':'.
enum LongOnly { kTo = 256, kFrom, kAddress, kStrict, kJson };

bool IsFormat(const std::string& f) {
  return f == "hex" || f == "srec" || f == "bin";
}

}  // namespace

std::optional<std::uint32_t> ParseAddress(const std::string& text) {
  std::string digits = text;
  int base = 10;
  // "0x" alone has size 2, so it is read in base 10 and refused at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
  }
  // At most 10 digits keeps the 64-bit sum from overflowing. For example, "4294967296" parses to
  // 2^32 and is then refused at the range check.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const unsigned char u = static_cast<unsigned char>(c);
    int digit = 0;
    if (std::isdigit(u)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(u)) {
      // This branch is reached only for a to f in base 16, so the result is 10 to 15.
      digit = std::tolower(u) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string Options::Parse(int argc, char** argv) {
  static const option kLong[] = {
      {"to", required_argument, nullptr, kTo},
      {"from", required_argument, nullptr, kFrom},
      {"address", required_argument, nullptr, kAddress},
      {"strict", no_argument, nullptr, kStrict},
      {"json", no_argument, nullptr, kJson},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // opterr = 0 keeps getopt_long from printing its own messages. optind = 1 restarts the scan from
  // argv[1].
  opterr = 0;
  optind = 1;
  for (;;) {
    // Clears optopt so that a value left from an earlier option does not name this one.
    optopt = 0;
    // The leading ':' makes a missing value return ':' rather than '?'.
    const int c = getopt_long(argc, argv, ":hV", kLong, nullptr);
    if (c == -1) break;
    // The option in question: a short one by its letter, a long one as written.
    const std::string given = optopt > 0 && optopt < 256     ? std::string("-") + static_cast<char>(optopt)
                              : optind > 0 && optind <= argc ? std::string(argv[optind - 1])
                                                             : std::string();
    switch (c) {
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case kTo:
      case kFrom: {
        const std::string value = optarg;
        if (!IsFormat(value)) {
          return std::string(c == kTo ? "--to" : "--from") + ": expected hex, srec or bin, got '" + value +
                 "'";
        }
        (c == kTo ? to : from) = value;
        break;
      }
      case kAddress:
        address = ParseAddress(optarg);
        if (!address) {
          return std::string("--address: expected a number from 0 to 0xFFFFFFFF (decimal or 0x hex), got '") +
                 optarg + "'";
        }
        break;
      case kStrict:
        strict = true;
        break;
      case kJson:
        json = true;
        break;
      case ':':
        return "option '" + given + "' needs a value";
      default:
        return "unknown option '" + given + "'";
    }
  }
  // getopt_long moves operands after the options, so they start at optind.
  for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);
  return {};
}

}  // namespace qorimage
