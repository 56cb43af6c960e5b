// A firmware file through the library's image code (the same loader the
// downloads use), behind the C interface of firmware_image.h.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "firmware_image.h"
#include "library/image/CHexFile.h"

// The opaque handle of the C interface holds one CHexFile. firmware_image_load creates it and
// firmware_image_free deletes it.
struct firmware_image {
  CHexFile file;
};

namespace {

// Writes nothing for a null or zero-size buffer. Otherwise the text is cut to size - 1 characters
// and terminated.
void CopyError(char* error, size_t size, const std::string& text) {
  if (error != nullptr && size > 0) std::snprintf(error, size, "%s", text.c_str());
}

}  // namespace

// Returns 1 for a file starting with ':' or with 'S' and a digit, 0 otherwise, and -1 when the
// file cannot be opened or read.
extern "C" int firmware_file_looks_like_records(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char head[2] = {};
  const ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n < 0) return -1;
  if (n >= 1 && head[0] == ':') return 1;
  // An S-record head needs both bytes, so a one-byte file "S" gives 0.
  return n == 2 && head[0] == 'S' && head[1] >= '0' && head[1] <= '9' ? 1 : 0;
}

extern "C" firmware_image* firmware_image_load(const char* path, char* error, size_t error_size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    CopyError(error, error_size, std::string("cannot open it: ") + std::strerror(errno));
    return nullptr;
  }
  // With nothrow, a failed allocation comes back as null and is reported through `error`.
  std::unique_ptr<firmware_image> image(new (std::nothrow) firmware_image);
  if (!image) {
    close(fd);
    CopyError(error, error_size, "out of memory");
    return nullptr;
  }
  const std::string problem = image->file.LoadHex(fd);
  // The descriptor is closed before the load result is checked, so neither path leaves it open.
  close(fd);
  if (!problem.empty()) {
    CopyError(error, error_size, problem);
    return nullptr;
  }
  // An image that loads but maps no bytes is refused, so every returned image has a size.
  if (image->file.GetSize() == 0) {
    CopyError(error, error_size, "it holds no data records");
    return nullptr;
  }
  // Ownership passes to the caller, who frees the image with firmware_image_free.
  return image.release();
}

extern "C" void firmware_image_free(firmware_image* image) {
  delete image;
}

extern "C" uint32_t firmware_image_size(const firmware_image* image) {
  return image->file.GetSize();
}
extern "C" uint32_t firmware_image_first(const firmware_image* image) {
  return image->file.GetFirstAddress();
}
extern "C" uint32_t firmware_image_last(const firmware_image* image) {
  return image->file.GetLastAddress();
}
extern "C" size_t firmware_image_blocks(const firmware_image* image) {
  return image->file.GetBlockCount();
}

extern "C" uint8_t firmware_image_byte(const firmware_image* image, uint32_t address) {
  return image->file.GetByte(address);
}

// Returns 1 when every mapped byte of the image lies within [base, base+length) and equals data at
// that offset. Bytes of data outside the image's blocks are not compared. Example: base 0x1000,
// length 4, and a block at 0x1002 of length 4 whose first two bytes match report 0x1004 as
// uncovered.
extern "C" int firmware_image_compare(const firmware_image* image, uint32_t base, const uint8_t* data,
                                      size_t length, uint32_t* first_difference) {
  bool same = true;
  uint32_t difference = 0;
  image->file.ForEachBlock([&](const HexBlock& block) {
    // ForEachBlock still visits the later blocks, and this check skips them.
    if (!same) return;
    const std::uint8_t* bytes = block.data();
    for (std::uint32_t i = 0; i < block.length; ++i) {
      // 64 bits keep start + i from wrapping past 0xFFFFFFFF. The address >= base test comes
      // first, so the subtraction cannot wrap.
      const std::uint64_t address = std::uint64_t{block.start} + i;
      const bool covered = address >= base && address - base < length;
      if (!covered || data[address - base] != bytes[i]) {
        same = false;
        difference = static_cast<uint32_t>(address);
        return;
      }
    }
  });
  // first_difference is left unchanged when the bytes match or the pointer is null.
  if (!same && first_difference != nullptr) *first_difference = difference;
  return same ? 1 : 0;
}
