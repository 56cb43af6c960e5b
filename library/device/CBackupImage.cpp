#include "library/device/CBackupImage.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>

#include "library/flash/HexloadSegmentHeader.h"
#include "library/image/Crc16.h"

namespace {

void PutU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  PutU16(at, value);
  PutU16(at + 2, value >> 16);
}

// Reads up to `size` bytes, as many as the file still has; -1 on an error.
ssize_t ReadPiece(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool CBackupImage::Fail() {
  Free();
  return false;
}

bool CBackupImage::Build(int fd) {
  Free();
  m_data.assign(kPrefixSize, 0xFF);
  std::vector<std::uint8_t> piece(kPieceSize);
  std::uint8_t compressed[kCompressedLimit];
  std::uint32_t blocks = 0;
  // The caller reads the file next (the configuration itself): a failure
  // part way through must leave it at its start too, not behind the pieces
  // read so far.
  auto failRewound = [&] {
    ::lseek(fd, 0, SEEK_SET);
    return Fail();
  };
  for (;;) {
    const ssize_t got = ReadPiece(fd, piece.data(), piece.size());
    if (got < 0) return failRewound();
    if (got == 0) break;
    uLongf length = sizeof compressed;
    if (compress(compressed, &length, piece.data(), static_cast<uLong>(got)) != Z_OK) return failRewound();
    if (++blocks > UINT16_MAX) return failRewound();
    std::uint8_t size[2];
    PutU16(size, static_cast<std::uint32_t>(length));
    m_data.insert(m_data.end(), size, size + 2);
    m_data.insert(m_data.end(), compressed, compressed + length);
    if (static_cast<std::size_t>(got) < piece.size()) break;
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) return Fail();
  std::uint8_t* data = m_data.data();
  const std::uint32_t total = static_cast<std::uint32_t>(m_data.size());
  PutU32(data + 58, total - kHeaderSize - 6);
  PutU16(data + 62, blocks);
  PutU16(data + 56, Crc16Buffer(data + 62, total - 62));
  return HEXLOAD_BuildSegmentHeader("BKUPCF", "01.00", static_cast<int>(total) - kHeaderSize, data) == 1 ||
         Fail();
}
