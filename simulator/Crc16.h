// The boot loader's CRC-16 in its two variants. Both use the polynomial
// 0x1021, start from 0xFFFF and have no final inversion.
//  - normal: table computed most significant bit first; one byte b updates
//    c as ((c << 8) ^ b ^ T[c >> 8]) & 0xFFFF, the byte entering at the
//    bottom after the table step ("abc" gives 0xD278);
//  - reflected: the published CRC-16/MCRF4XX, table of 0x8408 least
//    significant bit first, c = R[(c ^ b) & 0xFF] ^ (c >> 8) ("abc" gives 0x61DA).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::sim {

enum class CrcVariant { kNormal, kReflected };

constexpr std::uint16_t kCrc16Start = 0xFFFF;

// `crc` continued over `size` bytes.
std::uint16_t Crc16Update(CrcVariant variant, std::uint16_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace qor::sim
