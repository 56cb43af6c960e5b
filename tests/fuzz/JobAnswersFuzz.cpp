// Any answers from a boot loader to any queue of flash jobs, straight into
// the job procedures (no frame layer): the segment searches, marking valid,
// the sector query, clearing, programming, checksums and reboots.
//
// Input: byte 0 picks the target kind, bytes 1..8 region 0 (u32 start, u32
// length), 9..12 region 1's length, byte 13 the boot version (233 or 234 by
// its low bit), byte 14 the number of jobs queued (1..4), then one byte per
// job. Then steps, each one byte:
//   0x00..0x3F  a reply: to the last command sent (0x00), or to command
//               (byte - 1) % 23 otherwise; a u16 length and that many bytes
//   0x40..0x5F  the acknowledgement of the last command, or of (byte % 23)
//   0x60        a tick: the next job starts when the link is free, and the
//               clear's wait counts down
//   0x61        the checksum's acknowledgement wait runs out
//   0x62        a time-out of the last command
//   else        the segment header builder, on the next 24 input bytes
// Whatever comes, the queue stays within its places, the progress within
// 0..100, every command sent is one of the 23 with data that fits a frame,
// and a found segment or sector is the address its reply named.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "library/flash/CHexloadTransfers.h"
#include "library/flash/HexloadCommands.h"
#include "library/flash/HexloadSegmentHeader.h"
#include "library/image/CHexFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

class Commands : public IHexloadCommands {
 public:
  Commands(CHexloadJobs& jobs, int kind)
      : m_jobs(jobs), m_kind(kind), m_transfer(hexload::TransferFor(kind)) {}
  void SendCommand(int command, const void* data, int length) override {
    Check(command >= 0 && command < hexload::kChannelCount);
    Check(length >= 0 && length <= hexload::kTransmitBufferSize);
    Check(length == 0 || data != nullptr);
    m_jobs.SetBusy(true);
    last = command;
  }
  void Rearm(int command, int ticks, int) override {
    Check(command >= 0 && command < hexload::kChannelCount && ticks > 0);
  }
  int TargetKind() const override { return m_kind; }
  const HexloadTransfer& Transfer() const override { return m_transfer; }

  int last = 0;

 private:
  CHexloadJobs& m_jobs;
  int m_kind;
  HexloadTransfer m_transfer;
};

constexpr int kJobs[] = {HEXLOAD_JOB_CLEAR,
                         HEXLOAD_JOB_PROGRAM,
                         HEXLOAD_JOB_VALIDATE,
                         HEXLOAD_JOB_CHECKSUM,
                         HEXLOAD_JOB_CLEAR_FILE_AREA,
                         HEXLOAD_JOB_CLEAR_AREA,
                         HEXLOAD_JOB_FIND_SEGMENT,
                         HEXLOAD_JOB_FIND_SEGMENT_AFTER,
                         HEXLOAD_JOB_SET_SEGMENT_VALID,
                         HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS,
                         HEXLOAD_JOB_REBOOT,
                         HEXLOAD_JOB_NEXT_SECTOR,
                         0};  // a code without a procedure

// The header of a segment from any texts, length and time: the fixed fields,
// the texts cut at 7 and 5 characters, and every sum as documented.
void SegmentHeader(const std::uint8_t* in) {
  char id[9] = {};
  char version[7] = {};
  std::memcpy(id, in, 8);
  std::memcpy(version, in + 8, 6);
  std::tm when{};
  when.tm_year = static_cast<int>(U32(in + 14));
  when.tm_mon = in[18] - 20;
  when.tm_mday = in[19] - 20;
  when.tm_hour = in[20];
  when.tm_min = in[21];
  when.tm_sec = in[22];
  const int payload = static_cast<int>(U32(in + 14) ^ (in[23] * 0x01010101u));
  std::uint8_t header[kHexloadSegmentHeaderSize + 8];
  std::memset(header, 0xA5, sizeof header);
  Check(HexloadBuildSegmentHeaderAt(id, version, payload, when, header) == 1);
  for (int i = kHexloadSegmentHeaderSize; i < static_cast<int>(sizeof header); ++i) Check(header[i] == 0xA5);
  Check(std::memcmp(header, "SEGHEAD", 7) == 0 && std::memcmp(header + 16, "01.00", 5) == 0);
  auto sum8 = [&](int from, int count) {
    std::uint8_t sum = 0;
    for (int i = from; i < from + count; ++i) sum = static_cast<std::uint8_t>(sum + header[i]);
    return sum;
  };
  Check(header[7] == sum8(0, 7) && header[15] == sum8(8, 7));
  const std::size_t idLength = strnlen(id, 7);
  Check(std::memcmp(header + 8, id, idLength) == 0);
  for (std::size_t i = idLength; i < 7; ++i) Check(header[8 + i] == 0xFF);
  const std::size_t versionLength = strnlen(version, 5);
  Check(std::memcmp(header + 21, version, versionLength) == 0);
  for (std::size_t i = versionLength; i < 5; ++i) Check(header[21 + i] == 0xFF);
  Check(header[44] == kHexloadSegmentHeaderSize);
  Check(U32(header + 45) == static_cast<std::uint32_t>(payload) + kHexloadSegmentHeaderSize);
  for (int i = 49; i < 53; ++i) Check(header[i] == 0xFF);
  std::uint16_t sum = 0;
  for (int i = 0; i < 53; ++i) sum = static_cast<std::uint16_t>(sum + header[i]);
  Check(header[53] == (sum & 0xFF) && header[54] == (sum >> 8) && header[55] == 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 15 || size > 100000) return 0;
  static const int kinds[] = {HEXLOAD_TARGET_SERIAL, HEXLOAD_TARGET_HID, HEXLOAD_TARGET_FULLUSB};
  CFlashReporter reporter;
  CHexloadJobs jobs(reporter);
  CHexloadIdentity identity;
  // One image for every run, emptied first: its block buffers are costly to
  // make anew.
  static CHexFile image;
  image.Clear();
  Commands commands(jobs, kinds[data[0] % 3]);
  CHexloadTransfers transfers(commands, jobs, identity, image);

  // An image with a gap, mapped from region 0's start when it has room.
  const std::uint32_t start = U32(data + 1);
  std::uint8_t bytes[1500];
  for (int i = 0; i < 1500; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  image.AddData(start, 1000, bytes);
  if (start <= 0xFFFFFFFFu - 2000) image.AddData(start + 1500, 500, bytes + 1000);
  identity.SetRegion(0, {start, U32(data + 5)});
  identity.SetRegion(1, {start / 2, U32(data + 9) & 0x3FFFF});
  identity.SetRegion(2, {start, U32(data + 5)});
  identity.SetBootVersion(data[13] & 1 ? 233 : 234);
  const std::string id(reinterpret_cast<const char*>(data + 9), 6);  // cut at a NUL by the setter
  transfers.SetSegmentId(id.c_str());
  transfers.SetFoundAddress(start);
  transfers.SetSectorQueryAddress(start + 7);
  const int queued = 1 + data[14] % 4;
  std::size_t at = 15;
  for (int i = 0; i < queued && at < size; ++i) jobs.Push(kJobs[data[at++] % std::size(kJobs)]);
  transfers.StartNext();

  while (at < size) {
    const std::uint8_t step = data[at++];
    if (step < 0x40) {
      if (size - at < 2) break;
      const int command = step == 0 ? commands.last : (step - 1) % hexload::kChannelCount;
      std::size_t n = data[at] | (data[at + 1] << 8);
      at += 2;
      if (n > size - at) n = size - at;
      // A buffer of the reply's own size, so that a read past it is seen.
      const std::vector<std::uint8_t> reply(data + at, data + at + n);
      const int jobBefore = jobs.Current();
      const int countBefore = jobs.Count();
      jobs.ClearError();
      transfers.OnReply(command, reply.data(), static_cast<int>(reply.size()));
      at += n;
      // A search or sector query that ended as done took its address from the reply.
      const bool ended = jobs.Count() == countBefore - 1 && !jobs.HasError();
      if (ended && n >= 5 && reply[0] == 2) {
        if (jobBefore == HEXLOAD_JOB_FIND_SEGMENT && command == HEXLOAD_CMD_FIND_SEGMENT) {
          Check(transfers.FoundAddress() == U32(reply.data() + 1));
        }
        if ((jobBefore == HEXLOAD_JOB_FIND_SEGMENT_AFTER && command == HEXLOAD_CMD_FIND_SEGMENT_AFTER) ||
            (jobBefore == HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS &&
             command == HEXLOAD_CMD_FIND_SEGMENT_AFTER_ADDRESS)) {
          Check(transfers.NextAddress() == U32(reply.data() + 1));
        }
      }
      if (ended && n >= 4 && jobBefore == HEXLOAD_JOB_NEXT_SECTOR && command == HEXLOAD_CMD_NEXT_SECTOR) {
        Check(transfers.SectorStart() == U32(reply.data()));
      }
    } else if (step < 0x60) {
      transfers.OnAck(step == 0x40 ? commands.last : step % hexload::kChannelCount);
    } else if (step == 0x60) {
      if (!jobs.Busy()) transfers.StartNext();
      transfers.TickWaits();
    } else if (step == 0x61) {
      transfers.AckWaitExpired();
    } else if (step == 0x62) {
      transfers.OnTimeout(commands.last);
    } else {
      if (size - at < 24) break;
      SegmentHeader(data + at);
      at += 24;
    }
    Check(jobs.Count() >= 0 && jobs.Count() <= CHexloadJobs::kMaxJobs);
    Check(jobs.Progress() >= 0 && jobs.Progress() <= 100);
    Check(jobs.Error().size() < static_cast<std::size_t>(CHexloadJobs::kErrorTextSize));
  }
  return 0;
}
