// Any byte stream from a boot loader, in chunks and between ticks, through the
// whole flash module (frame receiver, channels, job procedures) in each frame
// mode, while a job runs: nothing crashes or overruns, the queue stays within
// its 18 places and the progress within 0..100.
//
// Input: byte 0 picks the target kind (serial, HID, full-speed) and, with its
// top bit, a checksum of a given range; byte 1 the job; then chunks, each a length byte (0: a tick instead) and that many bytes.
#include <cstdint>
#include <cstdlib>

#include "library/flash/CHexload.h"
#include "library/image/CHexFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr int kJobs[] = {HEXLOAD_JOB_CLEAR,      HEXLOAD_JOB_PROGRAM,           HEXLOAD_JOB_VALIDATE,
                         HEXLOAD_JOB_CHECKSUM,   HEXLOAD_JOB_READ,              HEXLOAD_JOB_CLEAR_FILE_AREA,
                         HEXLOAD_JOB_CLEAR_AREA, HEXLOAD_JOB_FIND_SEGMENT,      HEXLOAD_JOB_FIND_SEGMENT_AFTER,
                         HEXLOAD_JOB_SET_SEGMENT_VALID, HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS,
                         HEXLOAD_JOB_REBOOT,     HEXLOAD_JOB_NEXT_SECTOR};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  CHexFile image;
  CHexload module(image);
  const int kinds[] = {HEXLOAD_TARGET_SERIAL, HEXLOAD_TARGET_HID, HEXLOAD_TARGET_FULLUSB};
  module.SetTargetKind(kinds[data[0] % 3]);

  // A small image with a gap, a ready boot loader with a program area.
  std::uint8_t bytes[600];
  for (int i = 0; i < 600; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  image.AddData(0x200000, 500, bytes);
  image.AddData(0x200300, 100, bytes + 500);
  module.Identity().SetRegion(0, {0x200000, 0x10000});
  module.Identity().SetRegion(2, {0x200000, 700});
  module.Identity().SetBootStatus(0);
  module.Identity().SetBootVersion(data[1] & 1 ? 233 : 234);
  switch (const int job = kJobs[(data[1] >> 1) % std::size(kJobs)]) {
    case HEXLOAD_JOB_READ: module.Read(0x200000, 700); break;
    case HEXLOAD_JOB_CHECKSUM:
      // The image's range and region 1, or the check of a read-back's range.
      data[0] & 0x80 ? module.ChecksumRange(0x200100, 0x3000) : module.Checksum();
      break;
    case HEXLOAD_JOB_CLEAR_AREA: module.ClearArea(0x200000, 0x20000); break;
    case HEXLOAD_JOB_FIND_SEGMENT: module.FindSegment("CF"); break;
    case HEXLOAD_JOB_FIND_SEGMENT_AFTER: module.FindSegmentAfter("CF"); break;
    case HEXLOAD_JOB_SET_SEGMENT_VALID: module.SetSegmentValid("CF"); break;
    case HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS: module.FindSegmentAfterAddress(0x200000); break;
    case HEXLOAD_JOB_NEXT_SECTOR: module.GetNextSector(0x200010); break;
    default: module.Jobs().Push(job); break;
  }

  std::size_t at = 2;
  while (at < size) {
    const std::size_t length = data[at++];
    if (length == 0) {
      module.Tick();
    } else {
      const std::size_t n = length < size - at ? length : size - at;
      module.SetRxChunkLength(static_cast<int>(n));
      for (std::size_t i = 0; i < n && module.OnByte(data[at + i]); ++i) {
      }
      at += n;
    }
    Check(module.Jobs().Count() >= 0 && module.Jobs().Count() <= 18);
    Check(module.Jobs().Progress() >= 0 && module.Jobs().Progress() <= 100);
  }
  return 0;
}
