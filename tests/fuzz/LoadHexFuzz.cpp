// Any bytes as a hex or S-record file: the loader must not crash or overrun,
// a failed load leaves an empty image, and a loaded image keeps its block
// invariants and survives writing and loading again in both text formats.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/image/CHexFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int MemFd() {
  const int fd = memfd_create("fuzz", 0);
  Check(fd >= 0);
  return fd;
}

void Refill(int fd, const void* data, std::size_t size) {
  Check(ftruncate(fd, 0) == 0);
  Check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  Check(lseek(fd, 0, SEEK_SET) == 0);
}

std::string ReadBack(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n = 0;
  for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n) text.append(buffer, n);
  return text;
}

struct Run {
  std::uint32_t start;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Run&) const = default;
};

std::vector<Run> Runs(const CHexFile& image) {
  std::vector<Run> runs;
  std::uint64_t total = 0;
  image.ForEachBlock([&](const HexBlock& b) {
    Check(b.length > 0);
    if (!runs.empty()) {
      const Run& prev = runs.back();
      // ordered, with at least one unmapped address in between
      Check(std::uint64_t{prev.start} + prev.bytes.size() < b.start);
    }
    runs.push_back({b.start, std::vector<std::uint8_t>(b.data(), b.data() + b.length)});
    total += b.length;
  });
  Check(total == image.GetSize());
  if (!runs.empty()) {
    Check(image.GetFirstAddress() == runs.front().start);
    Check(image.GetLastAddress() == runs.back().start + runs.back().bytes.size() - 1);
  }
  return runs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int input = MemFd();
  static const int output = MemFd();
  Refill(input, data, size);

  CHexFile image;
  const std::string error = image.LoadHex(input);
  if (!error.empty()) {
    Check(error.rfind("Error in line ", 0) == 0);
    Check(image.GetSize() == 0 && image.GetBlockCount() == 0);
    return 0;
  }
  const std::vector<Run> runs = Runs(image);

  for (int format : {CHexFile::kFormatIntelHex, CHexFile::kFormatSRecord}) {
    Refill(output, "", 0);
    Check(image.SaveHex(output, format).empty());
    const std::string text = ReadBack(output);
    Refill(input, text.data(), text.size());
    CHexFile again;
    Check(again.LoadHex(input).empty());
    Check(Runs(again) == runs);
  }
  return 0;
}
