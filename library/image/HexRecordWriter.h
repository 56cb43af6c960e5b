// Writes the blocks of an image to a file: as Intel hex, as S-records, or a
// range of it as raw bytes. Output is gathered into large writes; runs of
// image bytes in binary output go out straight from the blocks.
//
// Record lines end with CR LF, hex digits are uppercase. Each function
// returns "" or what failed; a short write is retried, only a failing one
// ends the output. The blocks must not change while one runs.
#pragma once

#include <cstdint>
#include <string>

class CHexBlockMap;

// The failure of WriteBinary.
inline constexpr const char* kWriteBinaryError = "SaveBin error";

// Intel hex: records of at most 32 data bytes, then the end record (type
// 01). Offsets are relative to an extended segment address (type 02, moved
// whenever a record would start above base + 0xFF00); an image reaching
// beyond what their 16-bit value can address (about 1 MiB + 64 KiB) is
// written with extended linear addresses (type 04) instead, its records
// kept inside one 64 KiB page.
std::string WriteIntelHex(int fd, const CHexBlockMap& blocks);

// S-records without header: S1, S2 or S3 by the record's last address (up
// to 0xFFFF, 0xFFFFFF, beyond), at most 32 data bytes each, then
// "S9030000FC".
std::string WriteSRecords(int fd, const CHexBlockMap& blocks);

// The bytes of first..last (inclusive), 0xFF where unmapped; nothing when
// first > last. A failed write returns kWriteBinaryError.
std::string WriteBinary(int fd, const CHexBlockMap& blocks, std::uint32_t first, std::uint32_t last);
