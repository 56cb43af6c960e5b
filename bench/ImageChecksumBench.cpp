// Throughput of the image checksum (the CRC-16 the library compares with the
// remote's), on a dense image and on a sparse one, in both variants, next to
// the same CRC fed a byte at a time through Crc16Update.
//   image_checksum_bench [MiB]     (default 64)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "library/image/CHexFile.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double BestSeconds(F&& f, int rounds = 5) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

void Report(const char* what, double bytes, double seconds, unsigned crc) {
  std::printf("%-44s %8.1f MB/s  (%.4f s, crc 0x%04X)\n", what, bytes / seconds / 1e6, seconds, crc);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::size_t size = mib << 20;
  std::vector<std::uint8_t> data(size);
  std::mt19937_64 rng(1);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = rng();
    for (int b = 0; b < 8; ++b) data[i + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }

  CHexFile dense;
  dense.AddData(0x08000000, static_cast<int>(size), data.data());
  CHexFile sparse;  // 64 blocks of 64 KiB, one every size/64 bytes
  for (std::size_t i = 0; i < 64; ++i) {
    sparse.AddData(static_cast<std::uint32_t>(0x08000000 + i * (size / 64)), 64 * 1024,
                   data.data() + i * 65536);
  }
  const double range = static_cast<double>(size - 1);  // first up to, not including, the last byte

  for (Crc16Variant variant : {Crc16Variant::kNormal, Crc16Variant::kReflected}) {
    const CHexFile::ChecksumInputs inputs{variant, 0, 0};
    const char* name = variant == Crc16Variant::kNormal ? "normal" : "reflected";
    unsigned crc = 0;
    char what[96];
    std::snprintf(what, sizeof what, "ComputeChecksum, dense %zu MiB, %s", mib, name);
    double seconds = BestSeconds([&] { crc = dense.ComputeChecksum(inputs); });
    Report(what, range, seconds, crc);
    const double sparseRange = static_cast<double>(sparse.GetLastAddress() - sparse.GetFirstAddress());
    std::snprintf(what, sizeof what, "ComputeChecksum, sparse 64 x 64 KiB, %s", name);
    seconds = BestSeconds([&] { crc = sparse.ComputeChecksum(inputs); });
    Report(what, sparseRange, seconds, crc);
    std::snprintf(what, sizeof what, "Crc16Update byte by byte, %s", name);
    seconds = BestSeconds(
        [&] {
          std::uint16_t value = 0xFFFF;
          for (std::size_t i = 0; i + 1 < size; ++i) Crc16Update(variant, value, data[i]);
          crc = value;
        },
        2);
    Report(what, range, seconds, crc);
  }
  return 0;
}
