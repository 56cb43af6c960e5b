/*
 * Sends one command for each segment job and handles its answer. The command carries either the
 * segment identifier as zero-terminated text or a 32-bit address taken from the job. A search
 * reply with status 1 ends the job with an error. Status 2 stores the header's address and ends
 * the job as done. Other statuses leave the job unchanged. Marking valid succeeds on the
 * acknowledgement, and any reply to it ends the job with an error.
 */
#include "library/flash/HexloadSegmentJobs.h"

#include <string>
#include <vector>

#include "library/flash/HexloadCommands.h"

namespace hexload::segment_jobs {

namespace {

using Job = CHexloadJobContext;

void SendSegmentCommand(Job& job, int command) {
  const std::string id = job.SegmentId();
  std::vector<std::uint8_t> data(id.begin(), id.end());
  // The terminating zero is sent as part of the data, so the target sees where the identifier
  // ends.
  data.push_back(0);
  job.Send(command, data);
}

}  // namespace

void StartFind(Job& job) {
  SendSegmentCommand(job, HEXLOAD_CMD_FIND_SEGMENT);
}

void StartFindAfter(Job& job) {
  SendSegmentCommand(job, HEXLOAD_CMD_FIND_SEGMENT_AFTER);
}

void StartSetValid(Job& job) {
  SendSegmentCommand(job, HEXLOAD_CMD_SET_SEGMENT_VALID);
}

void StartFindAfterAddress(Job& job) {
  job.Send(HEXLOAD_CMD_FIND_SEGMENT_AFTER_ADDRESS, Job::Request().U32(job.FoundAddress()).Data());
}

void StartNextSector(Job& job) {
  job.Send(HEXLOAD_CMD_NEXT_SECTOR, Job::Request().U32(job.SectorQueryAddress()).Data());
}

void OnSearchReply(Job& job, int command, const std::uint8_t* data, int length) {
  if (job.Short(command, length, 1)) return;
  const int status = data[0];
  if (status == 1) {
    const std::string id = job.SegmentId();
    switch (command) {
      case HEXLOAD_CMD_FIND_SEGMENT:
        // The two identifier searches differ only in the capitalisation of their message; the
        // address search names the found address instead.
        job.Abort(Job::Format("Couldn't find segment with ID: %s!", id.c_str()));
        break;
      case HEXLOAD_CMD_FIND_SEGMENT_AFTER:
        job.Abort(Job::Format("Couldn't find Segment with ID: %s!", id.c_str()));
        break;
      default:
        job.Abort(
            Job::Format("Couldn't find Segment After address: %d!", static_cast<int>(job.FoundAddress())));
        break;
    }
  } else if (status == 2) {
    // A found result needs five bytes: the status and the little-endian 32-bit address.
    if (job.Short(command, length, 5)) return;
    const std::uint32_t address = Job::U32At(data + 1);
    // Only the first search sets the found address. The searches after a segment or an address set
    // the next address, so the found address stays the starting point for StartFindAfterAddress.
    command == HEXLOAD_CMD_FIND_SEGMENT ? job.SetFoundAddress(address) : job.SetNextAddress(address);
    job.Done();
  }
}

void OnSetValidAck(Job& job, int) {
  job.Done();
}

void OnSetValidReply(Job& job, int, const std::uint8_t* data, int length) {
  if (job.Short(HEXLOAD_CMD_SET_SEGMENT_VALID, length, 1)) return;
  const std::string id = job.SegmentId();
  // Every reply ends the job. Status 1 reads as "not found", and anything else as an invalid
  // return.
  job.Abort(data[0] == 1 ? Job::Format("Couldn't find Segment with ID: %s!", id.c_str())
                         : Job::Format("Invalid return on Set Valid SegHeader with ID: %s!", id.c_str()));
}

void OnNextSectorReply(Job& job, int, const std::uint8_t* data, int length) {
  // This reply is only the 32-bit sector start, with no status byte in front.
  if (job.Short(HEXLOAD_CMD_NEXT_SECTOR, length, 4)) return;
  job.SetSectorStart(Job::U32At(data));
  job.Done();
}

}  // namespace hexload::segment_jobs
