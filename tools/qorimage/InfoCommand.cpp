/*
 * Runs the info command: loads one file through ImageInput, gathers a Summary of format, line
 * ends, mapped blocks, extent and two CRC-16 values, and prints it as aligned text or as a
 * single-line JSON object. Each printer builds its whole output in one string and writes it with
 * fwrite. The exit status comes from flushing stdout, so a failed write to standard output gives
 * kExitFailure even though everything was computed.
 */
#include "tools/qorimage/InfoCommand.h"

#include <cstdio>
#include <string>
#include <vector>

#include "library/image/CHexFile.h"
#include "tools/qorimage/ImageInput.h"
#include "tools/qorimage/Report.h"

namespace qorimage {

namespace {

struct Summary {
  std::string file;
  std::string format;
  std::string formatName;
  std::string lineEnds;  // empty for binary input
  // False when the loader refused the file as it was and it had to be read with CR LF line ends.
  bool loaderAccepts = true;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // start, length
  std::uint32_t size = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint16_t crcNormal = 0;
  std::uint16_t crcReflected = 0;
};

// The * takes the width from digits, so Hex(0x1A, 4) gives 0x001A.
std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// Bytes 0x80 and above are copied unchanged; only the quote, backslash and control bytes below
// 0x20 are escaped.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void PrintText(const Summary& s) {
  std::string out;
  out += "file:            " + s.file + "\n";
  out += "format:          " + s.formatName + "\n";
  if (!s.lineEnds.empty()) {
    out += "line ends:       " + s.lineEnds;
    if (!s.loaderAccepts) out += " (the library's loader refuses them; qorimage convert writes CR LF)";
    out += "\n";
  }
  out += "blocks:          " + std::to_string(s.blocks.size()) + "\n";
  // The last address is computed in 64 bits; start 0x08000000 with length 0x100 prints
  // 0x08000000-0x080000FF.
  for (auto [start, length] : s.blocks) {
    out += "  " + Hex(start, 8) + "-" + Hex(std::uint64_t{start} + length - 1, 8) + "  " +
           std::to_string(length) + " bytes\n";
  }
  out += "size:            " + std::to_string(s.size) + " bytes\n";
  out += "first address:   " + Hex(s.first, 8) + "\n";
  out += "last address:    " + Hex(s.last, 8) + "\n";
  out += "crc16 normal:    " + Hex(s.crcNormal, 4) + "\n";
  out += "crc16 reflected: " + Hex(s.crcReflected, 4) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void PrintJson(const Summary& s) {
  std::string out = "{";
  out += "\"file\":" + JsonString(s.file);
  out += ",\"format\":" + JsonString(s.format);
  // Binary input has no line ends and prints null rather than an empty string.
  out += ",\"line_ends\":" + (s.lineEnds.empty() ? std::string("null") : JsonString(s.lineEnds));
  out += ",\"loader_accepts\":" + std::string(s.loaderAccepts ? "true" : "false");
  out += ",\"blocks\":[";
  for (std::size_t i = 0; i < s.blocks.size(); ++i) {
    const auto [start, length] = s.blocks[i];
    // Addresses and lengths go out as decimal JSON numbers, not hex strings.
    out += (i ? "," : "") + std::string("{\"start\":") + std::to_string(start) +
           ",\"last\":" + std::to_string(std::uint64_t{start} + length - 1) +
           ",\"length\":" + std::to_string(length) + "}";
  }
  out += "],\"size\":" + std::to_string(s.size);
  out += ",\"first\":" + std::to_string(s.first);
  out += ",\"last\":" + std::to_string(s.last);
  out += ",\"crc16_normal\":" + std::to_string(s.crcNormal);
  out += ",\"crc16_reflected\":" + std::to_string(s.crcReflected);
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int InfoCommand::Run() {
  // operands[0] is the command word, so exactly two operands mean one FILE.
  if (m_options.operands.size() != 2) {
    return UsageError("info: expected one FILE, got " + std::to_string(m_options.operands.size() - 1) +
                      " operands");
  }
  if (!m_options.to.empty()) return UsageError("info: --to applies to convert only");

  CHexFile image;
  ImageInput input;
  if (!input.Load({m_options.operands[1], m_options.from, m_options.address, m_options.strict}, image)) {
    PrintError(input.Error());
    return kExitFailure;
  }
  if (input.Normalised()) PrintNote(input.Note());

  Summary s;
  s.file = m_options.operands[1];
  s.format = input.Format();
  s.formatName = input.FormatName();
  s.lineEnds = input.LineEnds();
  s.loaderAccepts = !input.Normalised();
  // ForEachBlock calls back once per block, and each is appended in the order it comes.
  image.ForEachBlock([&](const HexBlock& block) { s.blocks.emplace_back(block.start, block.length); });
  s.size = image.GetSize();
  s.first = image.GetFirstAddress();
  s.last = image.GetLastAddress();
  // The range the library checksums: first address up to, not including, the last mapped byte.
  s.crcNormal = image.CrcOfRange(Crc16Variant::kNormal, 0xFFFF, s.first, s.last);
  s.crcReflected = image.CrcOfRange(Crc16Variant::kReflected, 0xFFFF, s.first, s.last);
  if (m_options.json) {
    PrintJson(s);
  } else {
    PrintText(s);
  }
  // Flushing here makes a write error on stdout show in the exit status.
  return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}

}  // namespace qorimage
