/*
 * Builds one boot loader frame: the start byte, then the length twice (one byte in mode 0, or high
 * and low bytes each doubled in the other modes), then the start byte again, the header, the data,
 * the checksum and the end byte.
 */
#include "library/flash/HexloadFrame.h"

#include "library/flash/HexloadTypes.h"

namespace hexload {

void AppendFrame(std::vector<std::uint8_t>& out, int mode, std::uint8_t control, std::uint8_t command,
                 const std::uint8_t* data, int length) {
  const auto low = static_cast<std::uint8_t>(length);
  const auto high = static_cast<std::uint8_t>(length >> 8);
  out.push_back(kFrameStart);
  if (mode == 0) {
    out.insert(out.end(), {low, low});
  } else {
    out.insert(out.end(), {high, high, low, low});
  }
  out.push_back(kFrameStart);
  const std::uint8_t reserved = 0;
  out.insert(out.end(), {control, reserved, command});
  // The sum covers the three header bytes too: control 0, command 5 and data 1, 2 give 8.
  std::uint8_t sum = static_cast<std::uint8_t>(control + reserved + command);
  for (int i = 0; i < length; ++i) {
    out.push_back(data[i]);
    sum = static_cast<std::uint8_t>(sum + data[i]);
  }
  out.insert(out.end(), {sum, kFrameEnd});
}

}  // namespace hexload
