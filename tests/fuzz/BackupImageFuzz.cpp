// Any configuration file through the backup image builder. An image that is
// built reads back as the file: a valid "BKUPCF" segment header, the CRC and
// byte count of the block area, and blocks that inflate, piece by piece, to
// the file's bytes. A refusal leaves no image and happens only for a piece
// that does not compress into the limit. Either way the file is sought back
// to its start.
//
// Input: byte 0 says how often the rest is repeated to make the file (1 to
// 16 times, so that a short input makes a file of several pieces).
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/device/CBackupImage.h"
#include "library/flash/HexloadSegmentHeader.h"
#include "library/image/Crc16.h"
#include "platform/WriteAll.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

unsigned U16(const std::uint8_t* at) {
  return at[0] | at[1] << 8;
}
std::uint32_t U32(const std::uint8_t* at) {
  return U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
}

// One in-memory file for every run.
int File() {
  static const int fd = memfd_create("backup-fuzz", MFD_CLOEXEC);
  Check(fd >= 0);
  return fd;
}

// Whether some piece of `file` does not compress into the limit.
bool SomePieceTooLarge(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> out(compressBound(CBackupImage::kPieceSize));
  for (std::size_t at = 0; at < file.size(); at += CBackupImage::kPieceSize) {
    const std::size_t n = std::min<std::size_t>(CBackupImage::kPieceSize, file.size() - at);
    uLongf length = out.size();
    Check(compress(out.data(), &length, file.data() + at, n) == Z_OK);
    if (length > static_cast<uLongf>(CBackupImage::kCompressedLimit)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 200000) return 0;
  std::vector<std::uint8_t> file;
  for (int i = 0; i <= data[0] % 16; ++i) file.insert(file.end(), data + 1, data + size);

  const int fd = File();
  Check(::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 &&
        qor::platform::WriteAll(fd, file.data(), file.size()) == 0);
  Check(::lseek(fd, 0, SEEK_SET) == 0);
  CBackupImage image;
  const bool built = image.Build(fd);
  Check(::lseek(fd, 0, SEEK_CUR) == 0);
  if (!built) {
    Check(image.GetSize() == 0 && image.GetData() == nullptr);
    Check(SomePieceTooLarge(file));
    return 0;
  }

  const std::uint8_t* bytes = image.GetData();
  const std::size_t total = static_cast<std::size_t>(image.GetSize());
  Check(bytes != nullptr && total >= static_cast<std::size_t>(CBackupImage::kPrefixSize));
  Check(std::memcmp(bytes, "SEGHEAD", 7) == 0 && std::memcmp(bytes + 8, "BKUPCF\xFF", 7) == 0);
  Check(std::memcmp(bytes + 21, "01.00", 5) == 0 && bytes[44] == kHexloadSegmentHeaderSize);
  Check(U32(bytes + 45) == total);
  Check(U16(bytes + 56) == Crc16Buffer(bytes + 62, total - 62));
  Check(U32(bytes + 58) == total - 62);

  const unsigned blocks = U16(bytes + 62);
  Check(blocks == (file.size() + CBackupImage::kPieceSize - 1) / CBackupImage::kPieceSize);
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> piece(CBackupImage::kPieceSize);
  std::size_t at = CBackupImage::kPrefixSize;
  for (unsigned i = 0; i < blocks; ++i) {
    Check(total - at >= 2);
    const unsigned length = U16(bytes + at);
    Check(length <= static_cast<unsigned>(CBackupImage::kCompressedLimit) && total - at - 2 >= length);
    uLongf pieceLength = piece.size();
    Check(uncompress(piece.data(), &pieceLength, bytes + at + 2, length) == Z_OK);
    // Every piece but the last is whole.
    Check(i + 1 == blocks || pieceLength == static_cast<uLongf>(CBackupImage::kPieceSize));
    plain.insert(plain.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(pieceLength));
    at += 2 + length;
  }
  Check(at == total && plain == file);
  return 0;
}
