// The flash memory of a remote and, later, its boot loader: the flash's
// geometry. Part of CRemoteProfile (the flash's size is the profile's
// flash_size).
#pragma once

#include <cstdint>
#include <string>

namespace qor::sim {

class CBootProfile {
 public:
  std::uint32_t flashBase = 0x200000;
  std::uint32_t sectorSize = 0x10000;

  // Sets one value by its profile key. Returns false when the key is not one
  // of this class's; `error` says why a value was refused.
  bool Set(const std::string& key, const std::string& value, std::string& error);
};

}  // namespace qor::sim
