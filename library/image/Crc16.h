// The library's CRC-16 routines.
//
// Both variants use the generator polynomial 0x1021, start from 0xFFFF and
// apply no final inversion:
// - normal: most significant bit first, with the message byte entering at
//   the bottom of the register after the table step (the CRC of "abc" is
//   0xD278);
// - reflected: least significant bit first with the reflected polynomial
//   0x8408, the published CRC-16/MCRF4XX (the CRC of "abc" is 0x61DA).
//
// Every routine but Crc16Buffer (always the normal variant) is given its
// variant: the image layer keeps none. The flash module holds the variant of
// its image checksum.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Crc16Variant : int {
  kNormal = 0,
  kReflected = 1,
};

// Sets `value` to the start value 0xFFFF.
void Crc16Init(std::uint16_t& value);

// Adds one byte in the given variant (Crc16Compute adds blocks faster).
void Crc16Update(Crc16Variant variant, std::uint16_t& value, std::uint8_t byte);

// Adds `length` bytes in the given variant and returns the new value.
std::uint16_t Crc16Compute(Crc16Variant variant, std::uint16_t value, const std::uint8_t* data,
                           std::size_t length);

// Adds `count` bytes of the value `byte` in the given variant.
std::uint16_t Crc16ComputeRun(Crc16Variant variant, std::uint16_t value, std::uint8_t byte,
                              std::uint64_t count);

// The normal-variant CRC of a buffer, starting from 0xFFFF.
std::uint16_t Crc16Buffer(const void* data, std::size_t length);
