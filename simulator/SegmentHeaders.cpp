/*
 * Builds, checks, searches and marks segment headers in the flash. BuildSegmentHeader starts from
 * a block of 0xFF bytes and writes each sum only after the bytes it covers. FindHeaderFrom looks
 * for the magic text and accepts a match only if IsSegmentHeader passes. FindSegment steps through
 * such headers comparing identifiers. The validity mark is one programmed byte outside every sum,
 * so a marked header still passes the check.
 */
#include "SegmentHeaders.h"

#include <algorithm>
#include <cstring>

namespace qor::sim {

namespace {

// Only the first 7 characters are copied or compared; the terminating NUL is never used.
constexpr char kMagic[] = "SEGHEAD";

std::uint8_t Sum8(const std::uint8_t* bytes, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  // The sum is truncated to 8 bits: a total of 0x1F0 gives 0xF0.
  return static_cast<std::uint8_t>(sum);
}

void CopyText(std::vector<std::uint8_t>& header, std::size_t at, const std::string& text, std::size_t max) {
  // Longer text is cut at `max`; shorter text leaves the remaining bytes at their previous value.
  std::copy_n(text.begin(), std::min(text.size(), max), header.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::vector<std::uint8_t> BuildSegmentHeader(const std::string& id, const std::string& version,
                                             std::uint32_t payloadSize, const std::string& date,
                                             const std::string& time) {
  // The 0xFF filler gives the unused identifier bytes, bytes 49..52 and the mark at 55 the erased
  // value.
  std::vector<std::uint8_t> h(kSegmentHeaderSize, 0xFF);
  CopyText(h, 0, kMagic, 7);
  h[7] = Sum8(h.data(), 7);
  CopyText(h, 8, id, kSegmentIdSize);
  h[15] = Sum8(h.data() + 8, 7);
  CopyText(h, 16, "01.00", 5);
  CopyText(h, 21, version, 5);
  CopyText(h, 26, date, 10);
  CopyText(h, 36, time, 8);
  h[44] = kSegmentHeaderSize;
  const std::uint32_t total = payloadSize + kSegmentHeaderSize;
  // Little-endian: a total of 0x12345 is stored as 45 23 01 00.
  for (int i = 0; i < 4; ++i) h[45 + i] = static_cast<std::uint8_t>(total >> (8 * i));
  unsigned sum = 0;
  // This runs last because bytes 0..52 include both 8-bit sums and the length fields.
  for (std::size_t i = 0; i < 53; ++i) sum += h[i];
  h[53] = static_cast<std::uint8_t>(sum);
  h[54] = static_cast<std::uint8_t>(sum >> 8);
  return h;
}

bool IsSegmentHeader(const std::uint8_t* h) {
  if (std::memcmp(h, kMagic, 7) != 0 || h[7] != Sum8(h, 7) || h[15] != Sum8(h + 8, 7)) return false;
  if (h[44] != kSegmentHeaderSize) return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i < 53; ++i) sum += h[i];
  // Only the low 16 bits of the sum are compared.
  return static_cast<unsigned>(h[53] | (h[54] << 8)) == (sum & 0xFFFF);
}

std::optional<std::uint32_t> FindHeaderFrom(const CFlashMemory& flash, std::uint32_t from) {
  std::uint64_t at = from;
  while (at < flash.End()) {
    const auto found = flash.Find(kMagic, static_cast<std::uint32_t>(at));
    if (!found) return std::nullopt;
    // Any later match would lie further on and also run past the end, so the search stops here.
    if (!flash.Contains(*found, kSegmentHeaderSize)) return std::nullopt;
    if (IsSegmentHeader(flash.Read(*found, kSegmentHeaderSize).data())) return found;
    // Resuming one byte past a rejected match keeps a header starting inside it from being
    // skipped.
    at = std::uint64_t{*found} + 1;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> FindSegment(const CFlashMemory& flash, const std::string& id) {
  return FindSegment(flash, id, flash.Base(), flash.End());
}

std::optional<std::uint32_t> FindSegment(const CFlashMemory& flash, const std::string& id, std::uint32_t from,
                                         std::uint64_t end) {
  if (id.size() > kSegmentIdSize) return std::nullopt;
  std::uint8_t wanted[kSegmentIdSize];
  // The identifier is padded with 0xFF as the builder pads it, so "AB" compares as 'A', 'B' and
  // five 0xFF bytes.
  std::memset(wanted, 0xFF, sizeof wanted);
  std::memcpy(wanted, id.data(), id.size());
  std::uint64_t at = std::max<std::uint64_t>(from, flash.Base());
  end = std::min<std::uint64_t>(end, flash.End());
  while (at < end) {
    const auto found = FindHeaderFrom(flash, static_cast<std::uint32_t>(at));
    // A header starting at or after `end` is outside the window, and every later one would be too.
    if (!found || *found >= end) return std::nullopt;
    if (flash.Read(*found + 8, kSegmentIdSize) ==
        std::vector<std::uint8_t>(wanted, wanted + kSegmentIdSize)) {
      return found;
    }
    at = std::uint64_t{*found} + 1;
  }
  return std::nullopt;
}

void MarkSegmentValid(CFlashMemory& flash, std::uint32_t address) {
  const std::uint8_t mark = 0x00;
  // The mark is byte 55 of the header at `address`.
  flash.Program(address + kSegmentValidMark, &mark, 1);
}

bool SegmentMarkedValid(const CFlashMemory& flash, std::uint32_t address) {
  // Any value other than 0x00, including the built 0xFF, reads as not valid.
  return flash.ByteAt(address + kSegmentValidMark) == 0x00;
}

}  // namespace qor::sim
