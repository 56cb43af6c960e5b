/*
 * Checks a profile's flash layout in a fixed order and stops at the first problem: a non-empty
 * size, an end within the 32-bit address space, whole sectors, then region 0, region 1, the
 * configuration area and the configuration space. CLayoutCheck holds the profile by reference,
 * with the flash's start and end worked out once in 64 bits, and FlashLayoutProblem builds one for
 * a single call. Each message starts with where the key at fault was set, found through Where.
 */
#include "FlashLayout.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>

namespace qor::sim {

namespace {

// 2^32: the flash must end at or below this, so an end of exactly 0x100000000 is allowed.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIX64, value);
  return text;
}

std::string Range(std::uint64_t start, std::uint64_t end) {
  return "[" + Hex(start) + ", " + Hex(end) + ")";
}

class CLayoutCheck {
 public:
  // The end is summed in 64 bits so it cannot wrap; e.g. base 0xFFFF0000 with size 0x20000 gives
  // 0x100010000, which the address-space check reports.
  explicit CLayoutCheck(const CRemoteProfile& profile)
      : m_profile(profile),
        m_base(profile.boot.flashBase),
        m_end(std::uint64_t{profile.boot.flashBase} + profile.flashSize) {}

  std::string Problem() const {
    const CRemoteProfile& p = m_profile;
    if (p.flashSize == 0) {
      return Where({"flash_size"}) + "flash_size is 0; expected 1 to " +
             std::to_string(kAddressSpace - m_base) + " bytes";
    }
    if (m_end > kAddressSpace) {
      return Where({"flash_base", "flash_size"}) + "the flash from flash_base " + Hex(m_base) + ", " +
             Hex(p.flashSize) + " bytes long, ends at " + Hex(m_end) + "; expected it to end by " +
             Hex(kAddressSpace) + ", the top of the 32-bit address space";
    }
    const std::uint32_t sector = p.boot.sectorSize;
    // sector == 0 is tested first so the modulo never divides by zero.
    if (sector == 0 || p.flashSize % sector != 0) {
      return Where({"flash_sector_size", "flash_size"}) + "flash_sector_size is " + Hex(sector) +
             "; expected a size that divides flash_size " + Hex(p.flashSize) + " (whole sectors)";
    }

    // Region 0 as the boot loader reports it: unset, its length runs to the flash's end.
    const std::uint64_t start0 = p.boot.programStart.value_or(p.boot.flashBase);
    // An unset length runs from start0 to the flash's end only when start0 lies in the flash;
    // otherwise it stays 0 and Outside reports the region as empty.
    std::uint64_t length0 = 0;
    if (p.boot.programLength) {
      length0 = *p.boot.programLength;
    } else if (start0 >= m_base && start0 < m_end) {
      length0 = m_end - start0;
    }
    std::string problem = Outside("the program area, region 0 (program_start, program_length)",
                                  {"program_start", "program_length"}, start0, length0);
    // Region 1 is checked only when it has a length; an empty region 1 counts as absent.
    if (problem.empty() && p.boot.region1Length > 0) {
      problem = Outside("region 1 (region1_start, region1_length)", {"region1_start", "region1_length"},
                        p.boot.region1Start, p.boot.region1Length);
    }
    if (problem.empty()) {
      problem = Outside("the configuration area (cf_address, cf_capacity)", {"cf_address", "cf_capacity"},
                        p.cfAddress, p.cfCapacity);
    }
    // The configuration space is checked only when its start is set below cf_address; its end
    // comes from ConfigurationSpace.
    if (problem.empty() && p.cfSpaceStart && *p.cfSpaceStart < p.cfAddress) {
      const auto [start, end] = p.ConfigurationSpace();
      problem = Outside("the configuration space (from cf_space_start to the area's end)", {"cf_space_start"},
                        start, end - start);
    }
    return problem;
  }

 private:
  // "<origin>: " of the first of `keys` that was set, else of the flash's keys.
  std::string Where(std::initializer_list<const char*> keys) const {
    for (const char* key : keys) {
      if (const auto it = m_profile.origins.find(key); it != m_profile.origins.end())
        return it->second + ": ";
    }
    for (const char* key : {"flash_base", "flash_size"}) {
      if (const auto it = m_profile.origins.find(key); it != m_profile.origins.end())
        return it->second + ": ";
    }
    return "profile: ";
  }

  // An empty text when [start, start + length) is not empty and lies in the flash.
  std::string Outside(const std::string& what, std::initializer_list<const char*> keys, std::uint64_t start,
                      std::uint64_t length) const {
    const std::string expected = "; expected a range inside the flash " + Range(m_base, m_end);
    // An empty range is reported even when its start lies inside the flash.
    if (length == 0) return Where(keys) + what + " is empty at " + Hex(start) + expected;
    if (start < m_base || start + length > m_end)
      return Where(keys) + what + " is " + Range(start, start + length) + expected;
    return "";
  }

  const CRemoteProfile& m_profile;
  std::uint64_t m_base;
  std::uint64_t m_end;
};

}  // namespace

std::string FlashLayoutProblem(const CRemoteProfile& profile) {
  return CLayoutCheck(profile).Problem();
}

}  // namespace qor::sim
