// The boot loader and the flash memory of a remote: geometry, the regions the
// boot loader reports, its identity, speeds and choices. Part of
// CRemoteProfile (the flash's size is the profile's flash_size).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Crc16.h"

namespace qor::sim {

class CBootProfile {
 public:
  enum class ReadCompression { kZlib, kRunLength };

  bool startInBoot = false;     // the remote starts in its boot loader (as after the reset button)
  int deviceType = 6;           // a pipe remote's device type: 6 or 7 (the boot loader's interface class)
  std::uint32_t version = 234;  // boot loader version, bits 0..9 of the identify word
  std::string text;             // boot text of the identify reply; empty: "Boot " + boot_version
  std::uint32_t baud = 0;       // boot loader's rate; 0: 115200 on a serial line, 57600 behind a HID bridge
  std::uint32_t flashBase = 0x200000;
  std::uint32_t sectorSize = 0x10000;
  std::optional<std::uint32_t> programStart;   // region 0; unset: the flash's base
  std::optional<std::uint32_t> programLength;  // unset: up to the flash's end
  std::uint32_t region1Start = 0;
  std::uint32_t region1Length = 0;
  bool programInvalid = false;          // the program area starts not validated
  std::uint32_t clearMsPerSector = 10;  // time to erase one sector
  std::uint32_t checksumMs = 0;         // time to compute one checksum block
  CrcVariant checksumVariant = CrcVariant::kNormal;
  std::uint32_t programBlockSize = 0x8000;  // compressed programming: plain bytes per block
  ReadCompression readCompression = ReadCompression::kZlib;
  std::uint32_t readBlockSize = 0x8000;  // compressed reading: plain bytes per block
  std::uint32_t startupMs = 500;         // from a restart to the start-up report
  std::uint32_t timeoutMs = 8000;  // quiet time after which the boot loader starts the application; 0: never
  // Quiet time after which a boot loader parked for a configuration download
  // starts the application, once the segment "CF" was set valid; 0: timeoutMs applies alone.
  std::uint32_t parkTimeoutMs = 2000;
  // The CRC-16 of a boot loader parked for a configuration transfer (the
  // newer firmware's flash service checksums in its own variant).
  CrcVariant parkChecksumVariant = CrcVariant::kReflected;
  std::string flashFile;  // raw image of the flash, loaded at start, saved on request

  // Sets one value by its profile key. Returns false when the key is not one
  // of this class's; `error` says why a value was refused.
  bool Set(const std::string& key, const std::string& value, std::string& error);
};

}  // namespace qor::sim
