// Any bytes as read-back data from a boot loader.
//
// 1. The whole input as a run-length block and as a zlib block: neither
//    decoder writes past its 65520 bytes, and the run-length decoder agrees
//    with a plain unbounded one on every block (on one that decodes to more,
//    over the 65520 bytes it fills); zlib fills its buffer when it reports
//    an overflow.
// 2. The input as a script of answers to a read job: byte 0 picks the target
//    (0 USB HID, 1 serial, 2 full-speed USB), bytes 1..4 the region start,
//    5..7 its length; then each step is an acknowledgement (a byte with bit 7
//    set), a tick (0x7F), or a reply (a byte below 0x7F, then a u16 length
//    and that many bytes) to the last command sent. The job must end or
//    wait, never overrun, and keep its progress within 0..100; a compressed
//    read (USB HID) adds no more than the region's length, whatever its
//    blocks decode to.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/flash/CHexloadTransfers.h"
#include "library/flash/HexloadRle.h"
#include "library/flash/HexloadZlib.h"
#include "library/image/CHexFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t kBlock = 65520;

// The run-length code written the simple way, stopping at `limit` bytes.
std::vector<std::uint8_t> ReferenceRle(const std::uint8_t* in, std::size_t n, std::size_t limit) {
  std::vector<std::uint8_t> out;
  out.reserve(limit + 1);
  std::size_t i = 0;
  int literals = 0;
  std::uint8_t a = 0, b = 0;
  while (i < n && out.size() <= limit) {
    const std::uint8_t x = in[i++];
    out.push_back(x);
    const bool triple = literals >= 2 && a == x && b == x;
    a = b;
    b = x;
    if (literals < 2) ++literals;
    if (!triple || i == n) continue;
    std::uint64_t count = in[i++];
    bool extended = false;
    while (i < n && in[i] == x) {
      count += 256;
      extended = true;
      ++i;
    }
    if (i == n && extended && count % 256 == 0) count += 256;
    // Whole runs at once (the harness's own loops are instrumented too).
    const std::uint64_t room = limit + 1 - std::min<std::uint64_t>(out.size(), limit + 1);
    out.insert(out.end(), static_cast<std::size_t>(std::min(count, room)), x);
    if (i == n) break;
    out.push_back(in[i]);
    a = x;
    b = in[i++];
  }
  return out;
}

void Decoders(const std::uint8_t* data, std::size_t size) {
  // One buffer for every run, its guard refilled with memset: a vector built
  // byte by byte per run costs more than the decoders.
  static std::vector<std::uint8_t> out(kBlock + 16);
  std::memset(out.data(), 0xEE, out.size());
  std::size_t length = 0;
  const bool fits = HexloadRleDecode(data, size, out.data(), kBlock, &length);
  Check(length <= kBlock);
  for (std::size_t i = kBlock; i < out.size(); ++i) Check(out[i] == 0xEE);
  const std::vector<std::uint8_t> reference = ReferenceRle(data, size, kBlock);
  Check(fits == (reference.size() <= kBlock));
  Check(length == std::min(reference.size(), kBlock));
  Check(std::memcmp(reference.data(), out.data(), length) == 0);

  std::memset(out.data(), 0xEE, out.size());
  length = 0;
  const HexloadZlibResult inflated = HexloadUncompress(data, size, out.data(), kBlock, &length);
  if (inflated == HexloadZlibResult::kOk) Check(length <= kBlock);
  if (inflated == HexloadZlibResult::kOverflow) Check(length == kBlock);
  for (std::size_t i = kBlock; i < out.size(); ++i) Check(out[i] == 0xEE);
}

class Commands : public IHexloadCommands {
 public:
  Commands(CHexloadJobs& jobs, int kind) : m_jobs(jobs), m_kind(kind) {
    switch (kind) {
      case HEXLOAD_TARGET_SERIAL:
        m_transfer = {0, 250, 240, 120, 4096, 0xFFFFFF};
        break;
      case HEXLOAD_TARGET_HID:
        m_transfer = {1, 1028, 1018, 120, 4096, 0xFFFFFF};
        break;
      default:
        break;
    }
  }
  void SendCommand(int command, const void*, int length) override {
    Check(length >= 0 && length <= 4120);
    m_jobs.SetBusy(true);
    last = command;
  }
  void Rearm(int, int, int) override {}
  int TargetKind() const override { return m_kind; }
  const HexloadTransfer& Transfer() const override { return m_transfer; }

  int last = -1;

 private:
  CHexloadJobs& m_jobs;
  int m_kind;
  HexloadTransfer m_transfer;
};

void ReadJob(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  static const int kinds[] = {HEXLOAD_TARGET_HID, HEXLOAD_TARGET_SERIAL, HEXLOAD_TARGET_FULLUSB};
  CFlashReporter reporter;
  CHexloadJobs jobs(reporter);
  CHexloadIdentity identity;
  CHexFile image;
  Commands commands(jobs, kinds[data[0] % 3]);
  CHexloadTransfers transfers(commands, jobs, identity, image);
  const std::uint32_t start = data[1] | (data[2] << 8) | (data[3] << 16) | (std::uint32_t{data[4]} << 24);
  const std::uint32_t length = data[5] | (data[6] << 8) | (data[7] << 16);
  identity.SetRegion(2, {start, length});
  jobs.Push(HEXLOAD_JOB_READ);
  transfers.StartNext();

  std::size_t at = 8;
  while (at < size && jobs.Count() > 0) {
    const std::uint8_t step = data[at++];
    if (step & 0x80) {
      transfers.OnAck(commands.last);
    } else if (step == 0x7F) {
      if (!jobs.Busy()) transfers.StartNext();
      transfers.TickWaits();
    } else {
      if (size - at < 2) break;
      std::size_t n = data[at] | (data[at + 1] << 8);
      at += 2;
      if (n > size - at) n = size - at;
      // The reply lives in a buffer of its own size, so that a read past it
      // is seen by the address sanitizer.
      const std::vector<std::uint8_t> reply(data + at, data + at + n);
      transfers.OnReply(commands.last, reply.data(), static_cast<int>(reply.size()));
      at += n;
    }
    Check(jobs.Progress() >= 0 && jobs.Progress() <= 100);
  }
  if (commands.TargetKind() == HEXLOAD_TARGET_HID) Check(image.GetSize() <= length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 200000) return 0;
  Decoders(data, size);
  ReadJob(data, size);
  return 0;
}
