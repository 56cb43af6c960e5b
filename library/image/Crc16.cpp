#include "library/image/Crc16.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint16_t kPolynomial = 0x1021;
constexpr std::uint16_t kReflectedPolynomial = 0x8408;

// Bytes per step of the sliced loops. The tables for 16 bytes take 8 KiB
// each variant and keep the checksum of a large image well above 1 GB/s.
constexpr int kSlice = 16;
static_assert(std::endian::native == std::endian::little, "the sliced loops read words little-endian");

using Table = std::array<std::uint16_t, 256>;

// The normal variant keeps c = (start * x^(8n) + message) mod P: a byte
// shifted in at the bottom. Over a slice of k bytes that is
// c * x^(8k) + sum(b_j * x^(8(k-1-j))) mod P, so each byte (and each half of
// the register) needs the table of v * x^(8m) mod P for its distance m.
constexpr std::uint16_t MultiplyByXPower(std::uint16_t value, int bits) {
  for (int i = 0; i < bits; ++i) {
    value = static_cast<std::uint16_t>((value & 0x8000) ? (value << 1) ^ kPolynomial : value << 1);
  }
  return value;
}

struct NormalTables {
  // power[m][v] = v * x^(8m) mod P for m = 0 .. kSlice + 1.
  std::array<Table, kSlice + 2> power{};
  constexpr NormalTables() {
    for (int m = 0; m < kSlice + 2; ++m) {
      for (int v = 0; v < 256; ++v) power[m][v] = MultiplyByXPower(static_cast<std::uint16_t>(v), 8 * m);
    }
  }
};

struct ReflectedTables {
  // shifted[k][v]: the byte v followed by k zero bytes.
  std::array<Table, kSlice> shifted{};
  constexpr ReflectedTables() {
    for (int v = 0; v < 256; ++v) {
      std::uint16_t c = static_cast<std::uint16_t>(v);
      for (int bit = 0; bit < 8; ++bit) {
        c = static_cast<std::uint16_t>((c & 1) ? (c >> 1) ^ kReflectedPolynomial : c >> 1);
      }
      shifted[0][v] = c;
    }
    for (int k = 1; k < kSlice; ++k) {
      for (int v = 0; v < 256; ++v) {
        const std::uint16_t prev = shifted[k - 1][v];
        shifted[k][v] = static_cast<std::uint16_t>((prev >> 8) ^ shifted[0][prev & 0xFF]);
      }
    }
  }
};

constexpr NormalTables kNormal{};
constexpr ReflectedTables kReflected{};
static_assert(kNormal.power[2][1] == 0x1021);
static_assert(kReflected.shifted[0][1] == 0x1189);

inline std::uint16_t NormalByte(std::uint16_t c, std::uint8_t b) {
  return static_cast<std::uint16_t>((c << 8) ^ b ^ kNormal.power[2][c >> 8]);
}

inline std::uint16_t ReflectedByte(std::uint16_t c, std::uint8_t b) {
  return static_cast<std::uint16_t>(kReflected.shifted[0][(c ^ b) & 0xFF] ^ (c >> 8));
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;  // byte k of the data in bits 8k..8k+7 (little-endian hosts)
}

inline unsigned Byte(std::uint64_t v, int k) {
  return static_cast<unsigned>(v >> (8 * k)) & 0xFF;
}

// Sixteen bytes a step, written out so that the lookups of the data bytes,
// which do not depend on the register, run in parallel.
std::uint16_t NormalBlock(std::uint16_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = kNormal.power;
  while (n >= kSlice) {
    const std::uint64_t a = Load64(p);
    const std::uint64_t b = Load64(p + 8);
    const std::uint32_t x = t[17][c >> 8] ^ t[16][c & 0xFF] ^ t[15][Byte(a, 0)] ^ t[14][Byte(a, 1)];
    const std::uint32_t y = t[13][Byte(a, 2)] ^ t[12][Byte(a, 3)] ^ t[11][Byte(a, 4)] ^ t[10][Byte(a, 5)];
    const std::uint32_t z = t[9][Byte(a, 6)] ^ t[8][Byte(a, 7)] ^ t[7][Byte(b, 0)] ^ t[6][Byte(b, 1)];
    const std::uint32_t w = t[5][Byte(b, 2)] ^ t[4][Byte(b, 3)] ^ t[3][Byte(b, 4)] ^ t[2][Byte(b, 5)];
    c = static_cast<std::uint16_t>(x ^ y ^ z ^ w ^ (Byte(b, 6) << 8) ^ Byte(b, 7));
    p += kSlice;
    n -= kSlice;
  }
  while (n-- > 0) c = NormalByte(c, *p++);
  return c;
}

std::uint16_t ReflectedBlock(std::uint16_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = kReflected.shifted;
  while (n >= kSlice) {
    const std::uint64_t a = Load64(p) ^ c;
    const std::uint64_t b = Load64(p + 8);
    const std::uint32_t x = t[15][Byte(a, 0)] ^ t[14][Byte(a, 1)] ^ t[13][Byte(a, 2)] ^ t[12][Byte(a, 3)];
    const std::uint32_t y = t[11][Byte(a, 4)] ^ t[10][Byte(a, 5)] ^ t[9][Byte(a, 6)] ^ t[8][Byte(a, 7)];
    const std::uint32_t z = t[7][Byte(b, 0)] ^ t[6][Byte(b, 1)] ^ t[5][Byte(b, 2)] ^ t[4][Byte(b, 3)];
    const std::uint32_t w = t[3][Byte(b, 4)] ^ t[2][Byte(b, 5)] ^ t[1][Byte(b, 6)] ^ t[0][Byte(b, 7)];
    c = static_cast<std::uint16_t>(x ^ y ^ z ^ w);
    p += kSlice;
    n -= kSlice;
  }
  while (n-- > 0) c = ReflectedByte(c, *p++);
  return c;
}

// Adding one fixed byte is an affine map of the register over GF(2):
// f(c) = L(c) ^ f(0). Long runs (the 0xFF between the blocks of a sparse
// image) compose it by squaring instead of feeding every byte.
struct AffineMap {
  std::array<std::uint16_t, 16> column{};  // L applied to bit i
  std::uint16_t constant = 0;

  std::uint16_t Apply(std::uint16_t c) const {
    std::uint16_t r = constant;
    for (int i = 0; i < 16; ++i) {
      if (c & (1u << i)) r ^= column[i];
    }
    return r;
  }
  // this after other
  AffineMap After(const AffineMap& other) const {
    AffineMap r;
    const std::uint16_t linearZero = constant;
    for (int i = 0; i < 16; ++i)
      r.column[i] = static_cast<std::uint16_t>(Apply(other.column[i]) ^ linearZero);
    r.constant = Apply(other.constant);
    return r;
  }
};

std::uint16_t RunByMaps(Crc16Variant variant, std::uint16_t c, std::uint8_t byte, std::uint64_t count) {
  auto step = [&](std::uint16_t v) {
    return variant == Crc16Variant::kNormal ? NormalByte(v, byte) : ReflectedByte(v, byte);
  };
  AffineMap power;
  power.constant = step(0);
  for (int i = 0; i < 16; ++i) {
    power.column[i] = static_cast<std::uint16_t>(step(static_cast<std::uint16_t>(1u << i)) ^ power.constant);
  }
  while (count > 0) {
    if (count & 1) c = power.Apply(c);
    count >>= 1;
    if (count > 0) power = power.After(power);
  }
  return c;
}

}  // namespace

void Crc16Init(std::uint16_t& value) {
  value = 0xFFFF;
}

void Crc16Update(Crc16Variant variant, std::uint16_t& value, std::uint8_t byte) {
  value = variant == Crc16Variant::kReflected ? ReflectedByte(value, byte) : NormalByte(value, byte);
}

std::uint16_t Crc16Compute(Crc16Variant variant, std::uint16_t value, const std::uint8_t* data,
                           std::size_t length) {
  if (length == 0) return value;
  return variant == Crc16Variant::kReflected ? ReflectedBlock(value, data, length)
                                             : NormalBlock(value, data, length);
}

std::uint16_t Crc16ComputeRun(Crc16Variant variant, std::uint16_t value, std::uint8_t byte,
                              std::uint64_t count) {
  constexpr std::uint64_t kShortRun = 4096;
  if (count > kShortRun) return RunByMaps(variant, value, byte, count);
  std::array<std::uint8_t, kShortRun> run;
  run.fill(byte);
  return Crc16Compute(variant, value, run.data(), static_cast<std::size_t>(count));
}

std::uint16_t Crc16Buffer(const void* data, std::size_t length) {
  return Crc16Compute(Crc16Variant::kNormal, 0xFFFF, static_cast<const std::uint8_t*>(data), length);
}
