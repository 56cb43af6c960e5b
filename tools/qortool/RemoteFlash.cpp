// remote_flash.h over the library's device layer: the configuration query
// of its transfers, and the reply's fields as the library splits them.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "library/api/GenericOperations.h"
#include "library/device/CTransfer.h"
#include "remote_flash.h"

namespace {

using enum CTransfer::Step;

// Fields of the configuration information.
constexpr int kFlashSizeField = 7;
constexpr int kAreaSizeField = 8;
constexpr int kAreaAddressField = 9;
// 2^32, one past the highest 32-bit address: a size may equal it, but an address plus a size must
// not go beyond it.
constexpr std::uint64_t kAddressSpace = std::uint64_t{UINT32_MAX} + 1;

// A field as a decimal number with nothing else but blanks around it.
std::optional<std::uint64_t> Number(const std::string& field) {
  std::size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i, ++digits) {
    // Checking before each digit keeps value at or below 2^32 before the multiply, so value * 10 +
    // 9 cannot overflow 64 bits. A result a little above 2^32 can still come back, so callers
    // compare it with kAddressSpace themselves.
    if (value > kAddressSpace) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(field[i] - '0');
  }
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  // An empty field, one with only blanks, or one with any other character ("0x100", "12k") gives
  // nullopt.
  if (digits == 0 || i != field.size()) return std::nullopt;
  return value;
}

}  // namespace

// Clears r and runs the link and configuration steps on port. It returns 0 only when the port
// check or the run fails. Otherwise it returns 1, even when the fields are unusable, and then
// size_known or area_known stays 0.
extern "C" int remote_flash_ask(int port, int type, remote_flash* r) {
  *r = remote_flash{};
  const std::unique_ptr<CRemoteDevice> device = NewDeviceForType(type, type);
  {
    // The transfer lives only in this block, so it is gone before the reply fields are read. The
    // device is declared before it and outlives it.
    CTransfer transfer(*device, std::string(), port);
    if (!transfer.CheckPort() || !transfer.Run({kLnk, kGcf})) return 0;
  }
  const std::optional<std::uint64_t> size = Number(device->GetReplyField(kFlashSizeField));
  // A size of 0 or one above 2^32 leaves size_known at 0, yet the call still succeeds.
  if (!size || *size == 0 || *size > kAddressSpace) return 1;
  r->size_known = 1;
  r->size = *size;
  const std::optional<std::uint64_t> areaSize = Number(device->GetReplyField(kAreaSizeField));
  const std::optional<std::uint64_t> areaAddress = Number(device->GetReplyField(kAreaAddressField));
  // The area is kept only when both fields parse, its size is nonzero and no larger than the
  // flash, and it ends within the address space. For example, address 0xFFFF0000 with size 0x10000
  // ends exactly at 2^32 and is accepted.
  if (areaSize && areaAddress && *areaSize != 0 && *areaSize <= *size &&
      *areaAddress + *areaSize <= kAddressSpace) {
    r->area_known = 1;
    r->area_address = static_cast<std::uint32_t>(*areaAddress);
    r->area_size = static_cast<std::uint32_t>(*areaSize);
  }
  return 1;
}

// Returns 1 when the flash size is unknown or the span fits. Otherwise it writes the reason into
// why (at most size bytes) and returns 0.
extern "C" int remote_flash_holds(const remote_flash* r, const char* file, uint32_t first, uint32_t last,
                                  char* why, size_t size) {
  if (!r->size_known) return 1;
  // Computed in 64 bits, so the full span from 0x00000000 to 0xFFFFFFFF gives 2^32 instead of
  // wrapping to 0.
  const std::uint64_t span = std::uint64_t{last} - first + 1;
  if (span > r->size) {
    std::snprintf(why, size, "%s spans 0x%08X to 0x%08X (%llu bytes), the remote's flash holds %llu bytes",
                  file, first, last, static_cast<unsigned long long>(span),
                  static_cast<unsigned long long>(r->size));
    return 0;
  }
  if (!r->area_known) return 1;
  // The flash holds the whole configuration area: it starts no lower than
  // where it would end with the area, and ends no higher than where it
  // would start with it.
  const std::uint64_t areaEnd = std::uint64_t{r->area_address} + r->area_size;
  // Take a 0x10000-byte flash with its area at 0x20000, size 0x1000: areaEnd is 0x21000, lowest is
  // 0x11000 and highest is 0x2FFFF. With the area at 0x8000 instead, areaEnd 0x9000 is within the
  // size, so lowest is 0 and highest is 0x17FFF.
  const std::uint64_t lowest = areaEnd > r->size ? areaEnd - r->size : 0;
  // The min keeps highest at no more than 0xFFFFFFFF when the area sits near the top of the
  // address space.
  const std::uint64_t highest = std::min(std::uint64_t{r->area_address} + r->size, kAddressSpace) - 1;
  // Only the two ends are checked here; the span was already found to be no larger than the flash.
  if (first >= lowest && last <= highest) return 1;
  std::snprintf(why, size,
                "%s spans 0x%08X to 0x%08X, the remote's flash (%llu bytes with its configuration area at "
                "0x%08X) lies within 0x%08llX to 0x%08llX",
                file, first, last, static_cast<unsigned long long>(r->size), r->area_address,
                static_cast<unsigned long long>(lowest), static_cast<unsigned long long>(highest));
  return 0;
}

// Returns null when the size is known; otherwise it returns a fixed text naming the field.
extern "C" const char* remote_flash_unknown(const remote_flash* r) {
  if (r->size_known) return nullptr;
  return "the remote's configuration information reports no flash size (field 7)";
}
