// The program area as the boot loader keeps it: region 0 and region 1 of its
// identify reply, and the firmware in them, which is those ranges without the
// configuration space (configuration transfers write there; they neither need
// nor undo a validation of the firmware).
//
// The boot loader's validation record: `programValid` says that the validate
// command came after the last programming or clearing of the firmware, and
// `firmwareChecksum` is the checksum of the firmware's bytes taken then. At a
// restart the firmware holds when both still agree with the flash, so bytes
// changed behind the boot loader's back (CRemote::WriteFlash) show as well.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "CFlashMemory.h"
#include "CRemoteProfile.h"
#include "CRemoteState.h"

namespace qor::sim {

// [start, end) with end > start.
struct CAddressRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const CAddressRange&) const = default;
};

// Region 0 as the identify reply states it: program_start (default the
// flash's base) and program_length (default up to the flash's end).
std::pair<std::uint32_t, std::uint32_t> ProgramRegion0(const CRemoteProfile& profile,
                                                       const CFlashMemory& flash);

// The firmware: regions 0 and 1 joined, the configuration space cut out, in
// ascending order, no two touching.
std::vector<CAddressRange> FirmwareRanges(const CRemoteProfile& profile, const CFlashMemory& flash);

// Whether [address, address + length) shares a byte with the firmware.
bool TouchesFirmware(const std::vector<CAddressRange>& firmware, std::uint64_t address, std::uint64_t length);

// The checksum of the firmware's bytes: every byte that is not blank counts
// with its address, so a blank flash has the checksum 0 and a change of one
// byte can be added in (see AddByteChange).
std::uint64_t FirmwareChecksum(const CFlashMemory& flash, const std::vector<CAddressRange>& firmware);
// The checksum after the byte at `address` went from `before` to `after`.
std::uint64_t AddByteChange(std::uint64_t checksum, std::uint32_t address, std::uint8_t before,
                            std::uint8_t after);

// The validate command: the firmware counts as valid with the bytes it has now.
void RecordValidation(CRemoteState& state);
// The firmware may start: validated, and its bytes as they were then.
bool FirmwareHolds(const CRemoteState& state);

}  // namespace qor::sim
