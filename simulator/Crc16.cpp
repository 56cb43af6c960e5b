/*
 * Builds the two CRC-16 lookup tables once, on first use, and runs either the normal or the
 * reflected byte-wise update over a buffer, continuing from the given crc.
 */
#include "Crc16.h"

#include <array>

namespace qor::sim {

namespace {

std::array<std::uint16_t, 256> NormalTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    // The byte starts in the high half so the eight left shifts test each of its bits at 0x8000.
    unsigned c = i << 8;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    table[i] = static_cast<std::uint16_t>(c);
  }
  return table;
}

std::array<std::uint16_t, 256> ReflectedTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
    table[i] = static_cast<std::uint16_t>(c);
  }
  return table;
}

}  // namespace

std::uint16_t Crc16Update(CrcVariant variant, std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint16_t, 256> normal = NormalTable();
  static const std::array<std::uint16_t, 256> reflected = ReflectedTable();
  unsigned c = crc;
  if (variant == CrcVariant::kNormal) {
    // The & 0xFFFF drops the bits shifted above 16, since c is wider than the CRC.
    for (std::size_t i = 0; i < size; ++i) c = ((c << 8) ^ data[i] ^ normal[c >> 8]) & 0xFFFF;
  } else {
    for (std::size_t i = 0; i < size; ++i) c = reflected[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  }
  return static_cast<std::uint16_t>(c);
}

}  // namespace qor::sim
