// Small helpers for the image tests: in-memory files and views of an image.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "library/image/CHexFile.h"

namespace qor::test {

// An anonymous in-memory file, positioned at its start.
class MemFile {
 public:
  // The constructor rewinds after writing because write() leaves the offset at the end of the
  // content, so a plain read() on fd() starts at the first byte. If the write comes up short, the
  // descriptor is closed and m_fd becomes -1, and every later use of fd() sees an invalid
  // descriptor.
  explicit MemFile(const std::string& content = {}) : m_fd(memfd_create("image-test", 0)) {
    if (!content.empty() &&
        write(m_fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      close(m_fd);
      m_fd = -1;
    }
    Rewind();
  }
  ~MemFile() {
    if (m_fd >= 0) close(m_fd);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  int fd() const { return m_fd; }
  void Rewind() const { lseek(m_fd, 0, SEEK_SET); }
  // pread takes an explicit offset, so Contents neither depends on nor moves the file offset and
  // can be called after a save without rewinding. The loop stops when a read returns 0 at the end
  // of the file or -1 on an error, and keeps what was read before that.
  std::string Contents() const {
    std::string all;
    char buffer[65536];
    ssize_t n = 0;
    for (off_t at = 0; (n = pread(m_fd, buffer, sizeof buffer, at)) > 0; at += n) {
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

 private:
  int m_fd;
};

inline std::string LoadText(CHexFile& image, const std::string& text) {
  MemFile file(text);
  return image.LoadHex(file.fd());
}

// An empty error means success and returns the written text. Otherwise the message gets the "save
// failed: " prefix, so a comparison with the expected text fails and shows the reason.
inline std::string SaveText(CHexFile& image, int format) {
  MemFile file;
  const std::string error = image.SaveHex(file.fd(), format);
  return error.empty() ? file.Contents() : "save failed: " + error;
}

using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // {start, length}

// The blocks as the image reports them.
inline Runs BlocksOf(const CHexFile& image) {
  Runs runs;
  image.ForEachBlock([&](const HexBlock& b) { runs.emplace_back(b.start, b.length); });
  return runs;
}

// Every mapped byte, by address.
inline std::map<std::uint32_t, std::uint8_t> BytesOf(const CHexFile& image) {
  std::map<std::uint32_t, std::uint8_t> bytes;
  image.ForEachBlock([&](const HexBlock& b) {
    // Each block contributes its bytes at start + i.
    for (std::uint32_t i = 0; i < b.length; ++i) bytes[b.start + i] = b.data()[i];
  });
  return bytes;
}

// mt19937 is deterministic, so the same seed always gives the same bytes and a failing case
// repeats exactly. Each output keeps only its low 8 bits.
inline std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// The vector size is narrowed to int for AddData.
inline void Add(CHexFile& image, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  image.AddData(address, static_cast<int>(bytes.size()), bytes.data());
}

}  // namespace qor::test
