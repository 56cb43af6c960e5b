#include "CBootProfile.h"

#include <type_traits>

#include "ProfileValues.h"

namespace qor::sim {

bool CBootProfile::Set(const std::string& key, const std::string& value, std::string& error) {
  error.clear();
  const auto number = [&](auto& field, std::uint64_t min, std::uint64_t max) {
    if (auto v = ParseUnsigned(value, min, max, error)) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
    }
  };
  if (key == "flash_base") {
    number(flashBase, 0, UINT32_MAX);
  } else if (key == "flash_sector_size") {
    number(sectorSize, 16, 0x1000000);
  } else {
    return false;
  }
  return true;
}

}  // namespace qor::sim
