// Motorola S-record text of a block of bytes, as firmware files and update
// packages carry it, for tests that write such files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qor::test {

enum class SRecordAddress {
  kFourBytes,   // S3 data records, S7 end
  kThreeBytes,  // S2 data records, S9 end
};

// `bytes` at `address` as one S0 header record naming `name`, data records of
// 32 bytes and the end record; every line ended CR LF, as the loader wants them.
inline std::string SRecordText(std::uint32_t address, const std::vector<std::uint8_t>& bytes,
                               SRecordAddress width = SRecordAddress::kFourBytes,
                               const std::string& name = "hello") {
  const bool four = width == SRecordAddress::kFourBytes;
  const unsigned addressBytes = four ? 4 : 3;
  auto record = [](char type, unsigned addressBytes, std::uint32_t at, const std::uint8_t* data,
                   std::size_t n) {
    char hex[3];
    const unsigned count = static_cast<unsigned>(n) + addressBytes + 1;
    std::string line{'S', type};
    unsigned sum = count;
    auto put = [&](unsigned byte) {
      std::snprintf(hex, sizeof hex, "%02X", byte & 0xFF);
      line += hex;
    };
    put(count);
    for (unsigned shift = 8 * addressBytes; shift > 0; shift -= 8) {
      const unsigned byte = (at >> (shift - 8)) & 0xFF;
      put(byte);
      sum += byte;
    }
    for (std::size_t i = 0; i < n; ++i) {
      put(data[i]);
      sum += data[i];
    }
    put(~sum);
    return line + "\r\n";
  };
  std::string text = record('0', 2, 0, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  for (std::size_t at = 0; at < bytes.size(); at += 32) {
    const std::size_t n = std::min<std::size_t>(32, bytes.size() - at);
    text += record(four ? '3' : '2', addressBytes, address + static_cast<std::uint32_t>(at), &bytes[at], n);
  }
  return text + record(four ? '7' : '9', addressBytes, 0, nullptr, 0);
}

}  // namespace qor::test
