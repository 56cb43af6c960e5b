// What the boot loader told us about itself in its last identify reply.
//
// The flash link thread writes these values and the caller's thread reads
// them (the image checksum, the flasher's getters), so each is atomic.
#pragma once

#include <cstdint>

struct HexloadRegion {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

constexpr int kHexloadRegionCount = 3;

// Boot status: 3 at library load, 0 when the boot loader reports ready,
// 2 after an identify time-out.
std::uint8_t HEXLOAD_GetBootStatus();
void HEXLOAD_SetBootStatus(std::uint8_t status);

// Region 0: program area; region 1: extra range covered by the checksum;
// region 2: set by the caller for reading and clearing an area.
// An index outside 0..2 reads as an empty region and is ignored on write.
HexloadRegion HEXLOAD_GetRegion(int index);
void HEXLOAD_SetRegion(int index, HexloadRegion region);
