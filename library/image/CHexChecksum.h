// The image checksum, as the boot loader computes it over the same range:
// starting from 0xFFFF, the bytes from the image's first address up to, not
// including, its last mapped byte, then region 1, 0xFF where unmapped, in
// the given CRC-16 variant. A pure function of the blocks and the inputs;
// this object also keeps the last result until the blocks change.
//
// Not thread-safe on its own: CHexFile keeps it under its lock, together
// with the blocks that it summarises.
#pragma once

#include <cstdint>

#include "library/image/Crc16.h"

class CHexBlockMap;

class CHexChecksum {
 public:
  // What the checksum covers besides the image, and how it is formed. The
  // flash module gives these from the boot loader's identify reply and
  // decides whether a checksum applies at all.
  struct Inputs {
    Crc16Variant variant = Crc16Variant::kNormal;
    std::uint32_t region1Start = 0;
    std::uint32_t region1Length = 0;
    bool operator==(const Inputs&) const = default;
  };

  // Adds the bytes of the addresses from..to-1 to `crc` in `variant`, 0xFF
  // where unmapped (also beyond address 0xFFFFFFFF).
  static std::uint16_t OfRange(const CHexBlockMap& blocks, Crc16Variant variant, std::uint16_t crc,
                               std::uint64_t from, std::uint64_t to);

  // The checksum of `blocks` for `inputs`. An empty image, or one of a
  // single byte, adds nothing of its own.
  static std::uint16_t Of(const CHexBlockMap& blocks, const Inputs& inputs);

  // Computes the checksum and keeps it as the current result.
  std::uint32_t Compute(const CHexBlockMap& blocks, const Inputs& inputs);
  // The kept result when it was formed with `inputs` and is still valid,
  // else Compute().
  std::uint32_t Get(const CHexBlockMap& blocks, const Inputs& inputs);
  // The blocks changed: the kept result no longer applies.
  void Invalidate() { m_valid = false; }
  // True while the kept result matches the blocks (for the inputs it was
  // formed with).
  bool IsValid() const { return m_valid; }

 private:
  bool m_valid = false;
  std::uint32_t m_value = 0;
  Inputs m_inputs;
};
