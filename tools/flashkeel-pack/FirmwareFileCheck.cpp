/*
 * Checks a firmware file in two passes: first its raw bytes for S-record line structure, then a
 * full load through the library's CHexFile loader. CheckFirmwareFile loads only when the byte
 * check passes, so a line-end fault gets a message naming its line. Each pass opens the file by
 * path on its own; they share only the error string.
 */
#include "FirmwareFileCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "library/image/CHexFile.h"

namespace {

// Printable ASCII shows as a quoted character, anything else as hex, so a tab becomes 0x09.
std::string Shown(int c) {
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", c);
  return hex;
}

}  // namespace

namespace {

// The file as the library's firmware download will load it.
bool LoadsAsImage(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot be read";
    return false;
  }
  CHexFile image;
  // LoadHex reports failure as a non-empty message, which becomes the error as it is; the
  // descriptor is closed before the result is examined.
  error = image.LoadHex(fd);
  ::close(fd);
  if (!error.empty()) return false;
  if (image.GetSize() == 0) {
    error = "holds no data records";
    return false;
  }
  return true;
}

bool CheckLineEnds(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  // lineStart means no byte of the current line has come yet and afterCr that the previous byte
  // was CR; both survive between reads, so a CR ending one 4096-byte read pairs with an LF
  // starting the next.
  std::size_t line = 1;
  bool lineStart = true;
  bool afterCr = false;
  std::size_t total = 0;
  char buffer[4096];
  // The loop also runs for the final short read, where read fails but gcount is still non-zero.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    total += static_cast<std::size_t>(in.gcount());
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      const unsigned char c = static_cast<unsigned char>(buffer[i]);
      if (afterCr) {
        if (c != '\n') {
          error =
              "line " + std::to_string(line) + " ends with CR followed by " + Shown(c) + ", expected CR LF";
          return false;
        }
        afterCr = false;
        lineStart = true;
        ++line;
        continue;
      }
      // Only the very first byte of the file is checked for 'S'; later lines are left to the
      // loader.
      if (lineStart && line == 1 && c != 'S') {
        error = "line 1 starts with " + Shown(c) + ", expected 'S' (a Motorola S-record file)";
        return false;
      }
      if (c == '\n') {
        error = "line " + std::to_string(line) + " ends with LF alone, expected CR LF";
        return false;
      }
      if (c == '\r') {
        if (lineStart) {
          error = "line " + std::to_string(line) + " is empty, expected an S-record";
          return false;
        }
        afterCr = true;
        continue;
      }
      lineStart = false;
    }
  }
  if (in.bad()) {
    error = "read failed";
    return false;
  }
  if (total == 0) {
    error = "file is empty, expected S-records";
    return false;
  }
  // A trailing CR without LF is refused, while a last line with no line end at all passes.
  if (afterCr) {
    error = "line " + std::to_string(line) + " ends with CR alone, expected CR LF";
    return false;
  }
  return true;
}

}  // namespace

bool CheckFirmwareFile(const std::string& path, std::string& error) {
  return CheckLineEnds(path, error) && LoadsAsImage(path, error);
}
