/*
 * Runs the clear jobs: either a single clear command, or an area split into chunks sent one at a
 * time. The job context holds the next address, the total and the bytes still to send. Each
 * chunk's empty result sends the next chunk, until nothing remains and the job is done.
 * Acknowledgements either re-arm the wait on full-speed USB or start a counted result wait
 * elsewhere. Blank-check replies go through OnBlankCheck, which records a failure as an error text
 * and ends the job.
 */
#include "library/flash/HexloadClearJobs.h"

#include <algorithm>

#include "library/flash/HexloadCommands.h"
#include "library/image/CHexFile.h"
#include "platform/Clock.h"

namespace hexload::clear_jobs {

namespace {

using Job = CHexloadJobContext;

void NextChunk(Job& job) {
  // An area of length 0 ends at once; otherwise this point is reached after the last chunk's
  // result.
  if (job.remaining == 0) {
    job.Done();
    return;
  }
  // A chunk of at least one byte keeps a zero setting from sending empty chunks that never make
  // progress.
  const std::uint64_t chunk = std::max<std::uint64_t>(1, job.commands.Transfer().clearChunk);
  // A total of 10000 with 4096-byte chunks sends 4096, 4096, then 1808.
  const std::uint64_t n = std::min(chunk, job.remaining);
  job.remaining -= n;
  job.Send(HEXLOAD_CMD_CLEAR_CHUNK, Job::Request().U32(job.address).U32(n).Data());
  // The address advances after the send, so the next chunk begins where this one ended.
  job.address += n;
}

void StartChunks(Job& job, std::uint64_t start, std::uint64_t total) {
  job.address = start;
  job.total = total;
  job.remaining = total;
  NextChunk(job);
}

void Rearm(Job& job, int command) {
  const HexloadCommandInfo& info = CommandInfo(command);
  job.commands.Rearm(command, info.rearmTicks, info.rearmReadTimeoutMs);
}

}  // namespace

void StartAll(Job& job) {
  job.Send(HEXLOAD_CMD_CLEAR);
}

void StartFileArea(Job& job) {
  // The length stops before the last mapped byte, matching the checksum's range.
  StartChunks(job, job.image.GetFirstAddress(),
              std::uint64_t{job.image.GetLastAddress()} - job.image.GetFirstAddress());
}

void StartArea(Job& job) {
  const HexloadRegion area = job.identity.Region(2);
  StartChunks(job, area.start, area.length);
}

void OnClearAck(Job& job, int command) {
  // The single clear command reports no partial progress, so the acknowledgement shows 50.
  job.queue.SetProgress(50);
  if (job.IsFullSpeed()) {
    Rearm(job, command);
  } else {
    job.replyWaitTicks = ResultWaitTicks(command);
  }
}

void OnChunkAck(Job& job, int command) {
  if (job.IsFullSpeed()) {
    // Progress is counted in bytes already sent against the area's total.
    job.SetProgress(job.total - job.remaining, job.total);
    Rearm(job, command);
  } else {
    job.queue.SetProgress(50);
    job.replyWaitTicks = ResultWaitTicks(command);
  }
}

void OnResult(Job& job, int command, const std::uint8_t* data, int length) {
  if (length == 0) {
    // The clear command's result ends the job; a chunk's result sends the next chunk.
    command == HEXLOAD_CMD_CLEAR ? job.Done() : NextChunk(job);
    return;
  }
  // A failure reply needs 8 bytes: the address at offset 0 and the code in the low byte at offset
  // 4.
  if (job.Short(command, length, 8)) return;
  job.Abort(Job::Format("Could not clear target memory: %.2x at %x", Job::U32At(data + 4) & 0xFF,
                        Job::U32At(data)));
}

void OnBlankCheck(Job& job, int command, const std::uint8_t* data, int length) {
  if (length == 0) {
    // Chosen by job, not by command: the blank-check code comes for both the clear command and
    // chunks.
    job.queue.Current() == HEXLOAD_JOB_CLEAR ? job.Done() : NextChunk(job);
    return;
  }
  if (job.Short(command, length, 8)) return;
  job.queue.SetError(
      Job::Format("Target memory not blank: %.2x at %x", Job::U32At(data + 4) & 0xFF, Job::U32At(data)));
  // The failure is recorded with SetError and the job ends through Done, not Abort; any chunks
  // still left are not sent.
  job.Done();
}

int ResultWaitTicks(int command) {
  const int ticks = CommandInfo(command).resultWaitTicks;
  // 2400 ticks at a time scale of 0.5 give 1200, clamped between 1 and 2,400,000.
  const double scaled = ticks * qor::platform::TimeScale();
  return static_cast<int>(std::clamp(scaled, 1.0, static_cast<double>(ticks) * 1000));
}

}  // namespace hexload::clear_jobs
