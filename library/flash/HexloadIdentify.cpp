#include "library/flash/HexloadIdentify.h"

#include <atomic>

namespace {

std::atomic<std::uint8_t> g_bootStatus{3};

struct AtomicRegion {
  std::atomic<std::uint32_t> start{0};
  std::atomic<std::uint32_t> length{0};
};
AtomicRegion g_regions[kHexloadRegionCount];

bool ValidRegionIndex(int index) { return index >= 0 && index < kHexloadRegionCount; }

}  // namespace

std::uint8_t HEXLOAD_GetBootStatus() { return g_bootStatus.load(); }

void HEXLOAD_SetBootStatus(std::uint8_t status) { g_bootStatus.store(status); }

HexloadRegion HEXLOAD_GetRegion(int index) {
  if (!ValidRegionIndex(index)) return {};
  return {g_regions[index].start.load(), g_regions[index].length.load()};
}

void HEXLOAD_SetRegion(int index, HexloadRegion region) {
  if (!ValidRegionIndex(index)) return;
  g_regions[index].start.store(region.start);
  g_regions[index].length.store(region.length);
}
