// Formats Intel hex and S-record lines for test files, with their checksums.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qor::test {

inline std::string HexByte(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// ":" count address type data checksum, without line end.
inline std::string Intel(unsigned type, unsigned address, const std::vector<std::uint8_t>& data) {
  std::vector<unsigned> bytes = {static_cast<unsigned>(data.size()), (address >> 8) & 0xFF, address & 0xFF,
                                 type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::string line = ":";
  unsigned sum = 0;
  for (unsigned b : bytes) {
    line += HexByte(b);
    sum += b;
  }
  return line + HexByte(0x100 - (sum & 0xFF));
}

// "S" type count address data checksum, without line end.
inline std::string SRec(char type, unsigned address, int addressBytes,
                        const std::vector<std::uint8_t>& data) {
  std::vector<unsigned> bytes = {static_cast<unsigned>(data.size() + addressBytes + 1)};
  for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back((address >> (8 * i)) & 0xFF);
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::string line = std::string("S") + type;
  unsigned sum = 0;
  for (unsigned b : bytes) {
    line += HexByte(b);
    sum += b;
  }
  return line + HexByte(~sum);
}

}  // namespace qor::test
