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
// The variant of Crc16Update and Crc16UpdateBlock is a library-wide setting
// that the flasher switches; Crc16Buffer is always the normal variant.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Crc16Variant : int {
  kNormal = 0,
  kReflected = 1,
};

// The library-wide variant (normal at load). Safe to call from any thread.
Crc16Variant Crc16GetVariant();
void Crc16SetVariant(Crc16Variant variant);

// Sets `value` to the start value 0xFFFF.
void Crc16Init(std::uint16_t& value);

// Adds one byte in the current variant.
void Crc16Update(std::uint16_t& value, std::uint8_t byte);

// Adds `length` bytes in the current variant.
void Crc16UpdateBlock(std::uint16_t& value, const std::uint8_t* data, std::size_t length);

// Adds `length` bytes in the given variant and returns the new value.
std::uint16_t Crc16Compute(Crc16Variant variant, std::uint16_t value, const std::uint8_t* data,
                           std::size_t length);

// Adds `count` bytes of the value `byte` in the given variant.
std::uint16_t Crc16ComputeRun(Crc16Variant variant, std::uint16_t value, std::uint8_t byte,
                              std::uint64_t count);

// The normal-variant CRC of a buffer, starting from 0xFFFF, whatever the
// current variant.
std::uint16_t Crc16Buffer(const void* data, std::size_t length);
