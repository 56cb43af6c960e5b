/*
 * Turns the numeric fields of a parsed configuration reply into the address range [start, end) for
 * the Pellam and Ketrin downloads and for uploads. Each function returns either kNone with the
 * range or an error code with a zero range, and Checked keeps every accepted range inside the
 * 32-bit address space.
 */
#include "library/device/ConfigArea.h"

#include "library/device/ReplyNumber.h"

namespace {

constexpr std::int64_t kAddressSpace = std::int64_t{1} << 32;

// A missing index reads as an empty field instead of indexing past the end.
const std::string& Field(const ReplyFieldList& fields, std::size_t index) {
  static const std::string empty;
  return index < fields.size() ? fields[index] : empty;
}

std::int64_t Number(const ReplyFieldList& fields, std::size_t index) {
  return ReplyNumber(Field(fields, index));
}

ConfigArea Refused(QorError code) {
  return ConfigArea{code, 0, 0};
}

// The area, or code 40 when it does not lie in the address space.
ConfigArea Checked(std::int64_t start, std::int64_t end) {
  // The end is exclusive: start 0xFFFFF000 with end 2^32 passes. An end before the start is not
  // refused here.
  if (start < 0 || start >= kAddressSpace || end > kAddressSpace) return Refused(QorError::kGcfiUnreadable);
  return ConfigArea{QorError::kNone, start, end};
}

}  // namespace

ConfigArea PellamGvcfDownloadArea(const ReplyFieldList& fields, std::int64_t fileLength) {
  const std::int64_t start = Number(fields, 0);
  const std::int64_t capacity = Number(fields, 2);
  if (capacity < 1) return Refused(QorError::kGcfiFieldEmpty);
  // With a capacity of 8192, an 8192-byte file fails with 50.
  if (fileLength >= capacity) return Refused(QorError::kFileTooBig);
  // A positive field 1 overrides the capacity as the length.
  const std::int64_t length = Number(fields, 1) > 0 ? Number(fields, 1) : capacity;
  return Checked(start, start + length);
}

ConfigArea KetrinGvcfDownloadArea(const ReplyFieldList& fields) {
  const std::int64_t start = Number(fields, 0);
  const std::int64_t areaSize = Number(fields, 3);
  if (areaSize < 1) return Refused(QorError::kGcfiFieldEmpty);
  // An end at or before the start passes here; the placement refuses it.
  return Checked(start, Number(fields, 1) + areaSize);
}

ConfigArea PellamGcfiDownloadArea(const ReplyFieldList& fields, std::int64_t cfBase,
                                  std::int64_t fileLength) {
  std::int64_t size = Number(fields, 8);
  std::int64_t address = Number(fields, 9);
  const std::int64_t end = address + size;
  // With cfBase 0x10000, address 0xF000 and size 0x3000, the area becomes 0x10000 with size
  // 0x2000, and end stays at 0x12000.
  if (address < cfBase) {
    size -= cfBase - address;
    address = cfBase;
  }
  if (size < 1) return Refused(QorError::kGcfiFieldEmpty);
  if (fileLength >= size) return Refused(QorError::kFileTooBig);
  return Checked(address, end);
}

ConfigArea UploadArea(const ReplyFieldList& fields, bool gvcf, int addressField, int lengthField,
                      std::int64_t cfBase) {
  std::int64_t address = 0;
  std::int64_t length = 0;
  if (gvcf) {
    address = Number(fields, static_cast<std::size_t>(addressField));
    length = Number(fields, static_cast<std::size_t>(lengthField));
  } else {
    // Field 10 is the offset of the last used byte: the area is one longer.
    length = Field(fields, 10).empty() ? 0 : Number(fields, 10) + 1;
    address = Field(fields, 9).empty() ? cfBase : Number(fields, 9);
  }
  // kNone with an empty range: the caller sees a length below 1 and stops without recording a
  // code.
  if (length < 1) return Refused(QorError::kNone);
  return Checked(address, address + length);
}
