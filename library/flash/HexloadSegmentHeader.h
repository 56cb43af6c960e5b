// The 56-byte header in front of every segment in the remote's flash.
//
// Layout (little-endian; bytes not listed stay 0xFF):
//    0  7  "SEGHEAD"                     7  1  sum of bytes 0..6
//    8  7  identifier, 0xFF-padded      15  1  sum of bytes 8..14
//   16  5  "01.00" (header format)      21  5  segment version, 0xFF-padded
//   26 10  date "%4d-%2d-%2d"           36  8  time "%2d:%2d:%2d" (local time,
//                                               blank-padded)
//   44  1  header length 56             45  4  segment length with header
//   53  2  sum of bytes 0..52
#pragma once

#include <cstdint>
#include <ctime>

constexpr int kHexloadSegmentHeaderSize = 56;

// The header size, for callers that reserve room for it in front of a
// payload.
int HEXLOAD_SegmentHeaderSize();

// Fills the 56 bytes at `header` for a segment named `id` (at most 7
// characters used) of version `version` (at most 5 characters used) whose
// payload follows the header, stamped with the current local time. Returns 1;
// 0 (nothing written) for a null `header`. A null text counts as empty.
int HEXLOAD_BuildSegmentHeader(const char* id, const char* version, int payloadSize, std::uint8_t* header);

// The same, stamped with the local time `when` (tm_year counts from 1900,
// tm_mon from 0).
int HexloadBuildSegmentHeaderAt(const char* id, const char* version, int payloadSize, const std::tm& when,
                                std::uint8_t* header);
