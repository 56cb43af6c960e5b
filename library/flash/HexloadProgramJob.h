// Programming on serial and full-speed USB: the image sent as it is, from
// region 0's start on, one program frame of the link's size after the
// acknowledgement of the one before.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::program_job {

void Start(CHexloadJobContext& job);
// The next frame, after the acknowledgement of the last; an image with
// nothing left from region 0 on ends the job as done.
void NextFrame(CHexloadJobContext& job);
// The result of a program frame (plain targets) or of a compressed block:
// status 0 (no result) leaves the job to be started again at the next tick,
// any other ends it with the address and value that failed.
void OnStatus(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);

}  // namespace hexload::program_job
