#include "library/flash/HexloadChecksumJob.h"

#include <algorithm>

#include "library/flash/HexloadCommands.h"
#include "library/image/CHexFile.h"

namespace hexload::checksum_job {

namespace {

using Job = CHexloadJobContext;

void SendRequest(Job& job) {
  job.Send(HEXLOAD_CMD_CHECKSUM,
           Job::Request().U32(job.checksum.requestAddress).U32(job.checksum.requestLength).Data());
}

void NextBlock(Job& job) {
  Job::Checksum& c = job.checksum;
  if (c.blockIndex >= c.allBlocks) {
    job.Done();
    return;
  }
  job.SetProgress(c.blockIndex, c.allBlocks);
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  if (c.blockIndex < c.imageBlocks) {
    start = c.first + c.blockIndex * c.blockSize;
    length = std::min(c.blockSize, c.imageBytes - c.blockIndex * c.blockSize);
  } else {
    const HexloadRegion region1 = job.identity.Region(1);
    const std::uint64_t j = c.blockIndex - c.imageBlocks;
    start = region1.start + j * c.blockSize;
    length = std::min(c.blockSize, region1.length - j * c.blockSize);
  }
  c.requestAddress = static_cast<std::uint32_t>(start);
  c.requestLength = static_cast<std::uint32_t>(length);
  c.acknowledged = false;
  SendRequest(job);
  ++c.blockIndex;
}

void Rearm(Job& job) {
  const HexloadCommandInfo& info = CommandInfo(HEXLOAD_CMD_CHECKSUM);
  job.commands.Rearm(HEXLOAD_CMD_CHECKSUM, info.rearmTicks, info.rearmReadTimeoutMs);
}

}  // namespace

void Start(Job& job) {
  Job::Checksum& c = job.checksum;
  c.blockSize = static_cast<std::uint64_t>(std::max(1, job.commands.Transfer().checksumBlock));
  const std::uint32_t rangeLength = job.ChecksumRangeLength();
  if (rangeLength != 0) {
    // A read-back's check: exactly the range read, without region 1.
    c.first = job.ChecksumRangeStart();
    c.imageBytes = std::min<std::uint64_t>(rangeLength, Job::kAddressSpace - c.first);
  } else {
    c.first = job.image.GetFirstAddress();
    // Up to, not including, the last mapped byte: the range of the image
    // checksum.
    c.imageBytes = job.image.GetLastAddress() - job.image.GetFirstAddress();
  }
  c.imageBlocks = (c.imageBytes + c.blockSize - 1) / c.blockSize;
  const std::uint64_t region1 = rangeLength != 0 ? 0 : job.identity.Region(1).length;
  c.allBlocks = c.imageBlocks + (region1 + c.blockSize - 1) / c.blockSize;
  c.blockIndex = 0;
  c.acknowledged = false;
  job.Send(HEXLOAD_CMD_CHECKSUM);
}

void OnAck(Job& job, int) {
  job.queue.SetAckWaitTicks(CommandInfo(HEXLOAD_CMD_CHECKSUM).resultWaitTicks);
  if (job.IsFullSpeed()) Rearm(job);
  job.checksum.acknowledged = true;
}

void OnReply(Job& job, int, const std::uint8_t* data, int length) {
  if (job.IsFullSpeed() && !job.checksum.acknowledged) {
    // The acknowledgement has not been seen: keep waiting for it.
    job.queue.SetBusy(true);
    Rearm(job);
    return;
  }
  // The reply the wait was for has come: the next request starts a wait of
  // its own with its acknowledgement.
  job.queue.SetAckWaitTicks(0);
  if (job.checksum.blockIndex >= job.checksum.allBlocks) {
    if (job.Short(HEXLOAD_CMD_CHECKSUM, length, 5)) return;
    job.SetTargetChecksum(Job::U32At(data + 1));  // after one byte that is not used
  }
  NextBlock(job);
}

void AckWaitExpired(Job& job) {
  if (job.identity.BootVersion() < kRepeatVersion) {
    Start(job);
    return;
  }
  job.checksum.acknowledged = false;
  if (job.checksum.blockIndex == 0) {
    job.Send(HEXLOAD_CMD_CHECKSUM);  // no block asked for yet: the start again
  } else {
    SendRequest(job);
  }
}

}  // namespace hexload::checksum_job
