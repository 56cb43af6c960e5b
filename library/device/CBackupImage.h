// The compressed backup copy of a configuration file that Ketrin remotes keep
// next to their configuration, laid out as a flash segment "BKUPCF":
//
//   offset  size
//        0    56  segment header: "BKUPCF", version "01.00", data length = size - 56
//       56     2  u16 LE CRC-16 (normal variant) of the bytes from offset 62 to the end
//       58     4  u32 LE size - 62: the number of bytes from offset 62 to the end
//       62     2  u16 LE number of blocks
//       64     -  the blocks in file order: u16 LE compressed length n, then n bytes
//                 of zlib `compress` output (default level) of one piece of the
//                 file of at most 32768 bytes
#pragma once

#include <cstdint>
#include <vector>

class CBackupImage {
 public:
  static constexpr int kPieceSize = 0x8000;
  // A compressed piece must fit in this many bytes (a piece that does not
  // shrink enough cannot be kept).
  static constexpr int kCompressedLimit = 0x8000;
  static constexpr int kHeaderSize = 56;
  static constexpr int kPrefixSize = kHeaderSize + 8;

  // Reads the file (descriptor, from its current position to its end) and
  // builds the image, then seeks the file back to its start, whether the
  // image was built or not. False, with an empty image, when the file cannot
  // be read or sought, a piece does not compress into kCompressedLimit
  // bytes, or the file has more pieces than the block count holds.
  bool Build(int fd);
  const std::uint8_t* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
  int GetSize() const { return static_cast<int>(m_data.size()); }
  void Free() { std::vector<std::uint8_t>().swap(m_data); }

 private:
  bool Fail();

  std::vector<std::uint8_t> m_data;
};
