// The boot loader's frames, as pure functions of bytes.
//
//   mode 0:    68 L L 68 CT R K data... S 16
//   modes 1,2: 68 Lh Lh Ll Ll 68 CT R K data... S 16
//
// CT is 0x00 in frames from the library and 0x80 in replies from the boot
// loader; R is reserved (0 from the library, ignored on receipt); K is the
// command code; S is (CT + R + K + the data bytes) mod 256. A frame adds 9
// bytes to its data in mode 0 and 11 in modes 1 and 2. The single byte 0x90
// acknowledges the command awaited.
#pragma once

#include <cstdint>
#include <vector>

namespace hexload {

// Bytes a frame adds to its data in `mode`.
constexpr int FrameOverhead(int mode) { return mode == 0 ? 9 : 11; }

// Appends one frame to `out`. In mode 0 only the low byte of `length` fits
// the length field; callers keep mode-0 data at 250 bytes or less.
void AppendFrame(std::vector<std::uint8_t>& out, int mode, std::uint8_t control, std::uint8_t command,
                 const std::uint8_t* data, int length);

}  // namespace hexload
