/*
 * Reads region 2 back into the image one request at a time. Start sets the address and totals from
 * the region. Each OnReply checks the reply, stores its bytes and calls NextRequest for the next
 * piece, until nothing is left and the job is done. lastReadLength carries each request's size to
 * its reply, which needs it when the reply holds no bytes.
 */
#include "library/flash/HexloadReadJob.h"

#include <algorithm>
#include <string>
#include <vector>

#include "library/flash/HexloadCommands.h"
#include "library/image/CHexFile.h"

namespace hexload::read_job {

namespace {

using Job = CHexloadJobContext;

void NextRequest(Job& job) {
  // The region's end is summed in 64 bits and clipped to the address space, so start plus length
  // past 32 bits neither wraps nor reads beyond it.
  const std::uint64_t end =
      std::min(std::uint64_t{job.readRegion.start} + job.readRegion.length, Job::kAddressSpace);
  const std::uint64_t left = job.address < end ? end - job.address : 0;
  // For a 10000-byte region with readPerRequest 4000, this sends 4000, 4000 and 2000, then n is 0
  // and the job is done.
  const std::uint64_t n = std::min<std::uint64_t>(
      left, static_cast<std::uint64_t>(std::max(1, job.commands.Transfer().readPerRequest)));
  if (n == 0) {
    job.Done();
    return;
  }
  job.done += n;
  job.SetProgress(job.address - job.readRegion.start, job.readRegion.length);
  job.lastReadLength = static_cast<int>(n);
  job.Send(HEXLOAD_CMD_READ, Job::Request().U32(job.address).U16(static_cast<std::uint32_t>(n)).Data());
}

}  // namespace

void Start(Job& job) {
  job.readRegion = job.identity.Region(2);
  job.total = job.readRegion.length;
  job.queue.SetProgress(0);
  job.address = job.readRegion.start;
  job.done = 0;
  NextRequest(job);
}

void OnReply(Job& job, int, const std::uint8_t* data, int length) {
  // The count is a u16 on full-speed USB, a u8 elsewhere.
  const int header = job.IsFullSpeed() ? 7 : 6;
  if (job.Short(HEXLOAD_CMD_READ, length, header)) return;
  const int status = data[0];
  const std::uint32_t address = Job::U32At(data + 1);
  const int count = header == 7 ? Job::U16At(data + 5) : data[5];
  std::string error;
  if (status == 1) {
    error = Job::Format("Illegal Address: %x", address);
  } else if (status != 0) {
    error = Job::Format("Error %d: Could not read from %x", status, address);
  }
  // A reply for another address replaces any status error text with this one.
  if (address != job.address) {
    error = Job::Format("Error: Read from wrong adr: %x instead of %x", address,
                        static_cast<std::uint32_t>(job.address));
  }
  if (!error.empty()) {
    job.Abort(error);
    return;
  }
  if (count > 0) {
    // The reply must hold all count bytes after the header before any are added.
    if (job.Short(HEXLOAD_CMD_READ, length, header + count)) return;
    job.image.AddData(address, count, data + header);
    job.address += count;
  } else {
    // Nothing programmed there: the part reads as erased flash.
    const std::vector<std::uint8_t> erased(job.lastReadLength, 0xFF);
    job.image.AddData(address, job.lastReadLength, erased.data());
    job.address += job.lastReadLength;
  }
  NextRequest(job);
}

}  // namespace hexload::read_job
