/*
 * Forms a CRC-16 over an address range by stepping through blocks with FindBlock, feeding mapped
 * bytes to Crc16Compute and unmapped stretches as 0xFF runs. Of chains the image range and region
 * 1 into one value; Compute and Get keep it along with the inputs it was formed for.
 */
#include "library/image/CHexChecksum.h"

#include <algorithm>

#include "library/image/CHexBlockMap.h"

namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

}  // namespace

std::uint16_t CHexChecksum::OfRange(const CHexBlockMap& blocks, Crc16Variant variant, std::uint16_t crc,
                                    std::uint64_t from, std::uint64_t to) {
  // from and to are 64-bit so to may be 2^32; from >= to adds nothing.
  std::uint64_t current = from;
  while (current < to) {
    const HexBlock* block =
        current < kAddressSpace ? blocks.FindBlock(static_cast<std::uint32_t>(current)) : nullptr;
    // Gaps are fed as runs of 0xFF, which Crc16ComputeRun forms without
    // touching every byte.
    if (block == nullptr) return Crc16ComputeRun(variant, crc, 0xFF, to - current);
    if (block->start > current) {
      const std::uint64_t gapEnd = std::min<std::uint64_t>(to, block->start);
      crc = Crc16ComputeRun(variant, crc, 0xFF, gapEnd - current);
      current = gapEnd;
      if (current >= to) break;
    }
    const std::uint64_t stop = std::min<std::uint64_t>(to, block->end());
    crc = Crc16Compute(variant, crc, block->data() + (current - block->start),
                       static_cast<std::size_t>(stop - current));
    current = stop;
  }
  return crc;
}

std::uint16_t CHexChecksum::Of(const CHexBlockMap& blocks, const Inputs& inputs) {
  std::uint16_t crc = 0;
  Crc16Init(crc);
  // to is LastAddress(), itself mapped, so the last byte is left out; with one byte or none, first
  // equals last and nothing is added.
  crc = OfRange(blocks, inputs.variant, crc, blocks.FirstAddress(), blocks.LastAddress());
  // Region 1 follows in the same CRC; its end is formed in 64 bits so a region reaching 0xFFFFFFFF
  // does not wrap.
  if (inputs.region1Length != 0) {
    crc = OfRange(blocks, inputs.variant, crc, inputs.region1Start,
                  std::uint64_t{inputs.region1Start} + inputs.region1Length);
  }
  return crc;
}

std::uint32_t CHexChecksum::Compute(const CHexBlockMap& blocks, const Inputs& inputs) {
  m_value = Of(blocks, inputs);
  m_inputs = inputs;
  m_valid = true;
  return m_value;
}

std::uint32_t CHexChecksum::Get(const CHexBlockMap& blocks, const Inputs& inputs) {
  // The defaulted == compares variant and both region fields, so any change recomputes.
  if (m_valid && m_inputs == inputs) return m_value;
  return Compute(blocks, inputs);
}
