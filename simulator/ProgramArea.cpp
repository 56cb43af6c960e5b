/*
 * Works out the boot loader's firmware ranges from the profile and the flash, takes their
 * checksum, and records or checks a validation against it. FirmwareRanges builds on
 * ProgramRegion0. RecordValidation stores the flag and the checksum in the state, and
 * FirmwareHolds recomputes both ranges and checksum and compares them. Because range checksums are
 * combined by XOR, AddByteChange can update the stored value for one byte without reading the
 * flash again.
 */
#include "ProgramArea.h"

#include <algorithm>

namespace qor::sim {

std::pair<std::uint32_t, std::uint32_t> ProgramRegion0(const CRemoteProfile& profile,
                                                       const CFlashMemory& flash) {
  const CBootProfile& b = profile.boot;
  const std::uint32_t start = b.programStart.value_or(flash.Base());
  // An explicit program_length is returned as it stands, even when it runs past the flash's end.
  if (b.programLength) return {start, *b.programLength};
  // A start outside [Base, End) gives length 0, which FirmwareRanges drops. Example: base 0x0, end
  // 0x10000, start 0x4000 gives length 0xC000.
  const std::uint64_t length = start < flash.End() && start >= flash.Base() ? flash.End() - start : 0;
  return {start, static_cast<std::uint32_t>(std::min<std::uint64_t>(length, UINT32_MAX))};
}

std::vector<CAddressRange> FirmwareRanges(const CRemoteProfile& profile, const CFlashMemory& flash) {
  const auto [start0, length0] = ProgramRegion0(profile, flash);
  std::vector<CAddressRange> regions;
  // The end is computed in 64 bits so it cannot wrap: start 0xFFFFF000 with length 0x2000 gives
  // end 0x100001000.
  if (length0 > 0) regions.push_back({start0, std::uint64_t{start0} + length0});
  if (profile.boot.region1Length > 0) {
    regions.push_back(
        {profile.boot.region1Start, std::uint64_t{profile.boot.region1Start} + profile.boot.region1Length});
  }
  // Sorting by start lets the join loop compare each range only with the last joined one.
  std::sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  // Overlapping regions count once.
  std::vector<CAddressRange> joined;
  for (const CAddressRange& r : regions) {
    // The test uses <=, so ranges that merely touch (end equal to the next start) are joined as
    // well.
    if (!joined.empty() && r.start <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, r.end);
    } else {
      joined.push_back(r);
    }
  }
  // Example: joined [0x1000, 0x9000) with space [0x4000, 0x5000) becomes [0x1000, 0x4000) and
  // [0x5000, 0x9000).
  const auto [spaceStart, spaceEnd] = profile.ConfigurationSpace();
  std::vector<CAddressRange> firmware;
  for (const CAddressRange& r : joined) {
    if (spaceEnd <= r.start || spaceStart >= r.end) {
      firmware.push_back(r);
      continue;
    }
    if (r.start < spaceStart) firmware.push_back({r.start, spaceStart});
    if (spaceEnd < r.end) firmware.push_back({spaceEnd, r.end});
  }
  return firmware;
}

bool TouchesFirmware(const std::vector<CAddressRange>& firmware, std::uint64_t address,
                     std::uint64_t length) {
  // An empty span touches nothing, even at an address inside the firmware.
  if (length == 0) return false;
  return std::any_of(firmware.begin(), firmware.end(),
                     [&](const CAddressRange& r) { return address < r.end && r.start < address + length; });
}

std::uint64_t FirmwareChecksum(const CFlashMemory& flash, const std::vector<CAddressRange>& firmware) {
  std::uint64_t sum = 0;
  // The ranges do not overlap, so each byte enters the XOR once.
  for (const CAddressRange& r : firmware) sum ^= flash.Checksum(r.start, r.end - r.start);
  return sum;
}

std::uint64_t AddByteChange(std::uint64_t checksum, std::uint32_t address, std::uint8_t before,
                            std::uint8_t after) {
  // XOR-ing the old term again cancels it (t ^ t = 0), and XOR-ing the new term adds it in.
  return checksum ^ CFlashMemory::ByteTerm(address, before) ^ CFlashMemory::ByteTerm(address, after);
}

void RecordValidation(CRemoteState& state) {
  state.programValid = true;
  state.firmwareChecksum = FirmwareChecksum(state.flash, FirmwareRanges(state.profile, state.flash));
}

bool FirmwareHolds(const CRemoteState& state) {
  // The ranges are recomputed from the current profile, so a changed region changes the checksum
  // too.
  return state.programValid &&
         FirmwareChecksum(state.flash, FirmwareRanges(state.profile, state.flash)) == state.firmwareChecksum;
}

}  // namespace qor::sim
