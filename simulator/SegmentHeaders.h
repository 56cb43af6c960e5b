// Segment headers in the remote's flash: the 56-byte records starting
// "SEGHEAD" in front of every segment, as the boot loader finds and marks them.
//
// Layout (little-endian): 0 "SEGHEAD", 7 sum of bytes 0..6, 8 identifier (7
// bytes, unused ones 0xFF), 15 sum of bytes 8..14, 16 "01.00", 21 version
// (5 bytes), 26 date "%4d-%2d-%2d", 36 time "%2d:%2d:%2d", 44 the header
// length 56, 45 u32 total length of the segment with its header, 49..52 0xFF,
// 53 u16 sum of bytes 0..52, 55 the validity mark: 0xFF as built, 0x00 once
// the boot loader has set the segment valid (outside both sums, and a change
// that flash can make without erasing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CFlashMemory.h"

namespace qor::sim {

constexpr std::size_t kSegmentHeaderSize = 56;
constexpr std::size_t kSegmentValidMark = 55;
constexpr std::size_t kSegmentIdSize = 7;

// A header as the library's builder makes it; `date` and `time` are the
// 10- and 8-character texts.
std::vector<std::uint8_t> BuildSegmentHeader(const std::string& id, const std::string& version,
                                             std::uint32_t payloadSize, const std::string& date,
                                             const std::string& time);

// Whether `header` (56 bytes) is well formed: the text, both byte sums, the
// header length and the 16-bit sum.
bool IsSegmentHeader(const std::uint8_t* header);

// The first well-formed header at an address >= `from`.
std::optional<std::uint32_t> FindHeaderFrom(const CFlashMemory& flash, std::uint32_t from);
// The first well-formed header whose identifier is `id` (at most 7
// characters; a longer one is never found).
std::optional<std::uint32_t> FindSegment(const CFlashMemory& flash, const std::string& id);
// The same, for a header that starts in [from, end).
std::optional<std::uint32_t> FindSegment(const CFlashMemory& flash, const std::string& id, std::uint32_t from,
                                         std::uint64_t end);

// Sets the validity mark of the header at `address`.
void MarkSegmentValid(CFlashMemory& flash, std::uint32_t address);
bool SegmentMarkedValid(const CFlashMemory& flash, std::uint32_t address);

}  // namespace qor::sim
