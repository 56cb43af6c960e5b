/*
 * Programs the image one frame at a time, with at most one frame in flight. Start points the job
 * at region 0's start. Each NextFrame then sends the image's next data from the job's address and
 * moves the address and byte count past it. OnStatus ends the job on a failure status, naming the
 * address and value that failed.
 */
#include "library/flash/HexloadProgramJob.h"

#include <algorithm>

#include "library/flash/HexloadCommands.h"
#include "library/image/CHexFile.h"

namespace hexload::program_job {

using Job = CHexloadJobContext;

void Start(Job& job) {
  job.total = job.image.GetSize();
  job.queue.SetProgress(0);
  job.address = job.identity.Region(0).start;
  job.done = 0;
  NextFrame(job);
}

void NextFrame(Job& job) {
  job.SetProgress(job.done, job.total);
  std::uint32_t address = static_cast<std::uint32_t>(job.address);
  const std::uint8_t* bytes = nullptr;
  // An address at or past the address space ends the job without asking the image for more.
  const int available = job.address < Job::kAddressSpace ? job.image.GetNextData(&bytes, &address) : 0;
  if (available <= 0) {
    job.Done();
    return;
  }
  // Caps the frame at the link's programPerFrame, with at least one byte even when that setting is
  // 0 or negative. For example, 10000 bytes available with 4000 per frame sends 4000.
  const int n = std::min(available, std::max(1, job.commands.Transfer().programPerFrame));
  job.Send(HEXLOAD_CMD_PROGRAM, Job::Request().U32(address).Bytes(bytes, n).Data());
  // The address the image reported, not the one asked for, is advanced. It is kept in 64 bits so a
  // frame ending at the top of the 32-bit space does not wrap to 0.
  job.address = std::uint64_t{address} + n;
  job.done += n;
}

void OnStatus(Job& job, int command, const std::uint8_t* data, int length) {
  if (job.Short(command, length, 1)) return;
  const int status = data[0];
  if (status == 0) return;
  if (job.Short(command, length, 9)) return;
  const std::uint32_t address = Job::U32At(data + 1);
  const unsigned value = Job::U32At(data + 5) & 0xFF;
  switch (status) {
    case 1:
      job.Abort(Job::Format("Illegal Address: %x", address));
      break;
    case 2:
      job.Abort(Job::Format("Could not program: %.2x at %x", value, address));
      break;
    default:
      job.Abort(Job::Format("Error %d: Could not program %.2x at %x", status, value, address));
      break;
  }
}

}  // namespace hexload::program_job
