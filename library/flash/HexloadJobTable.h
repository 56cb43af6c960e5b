// The job table: for every job code, how the job starts, which commands it
// sends (or, like the blank check, is sent while it runs), and what the
// acknowledgement and the reply of each lead to. CHexloadTransfers routes
// every start and every answer through it; the procedures themselves live
// in one file per job and work on CHexloadJobContext.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

using HexloadJobStart = void (*)(CHexloadJobContext& job);
using HexloadAckHandler = void (*)(CHexloadJobContext& job, int command);
using HexloadReplyHandler = void (*)(CHexloadJobContext& job, int command, const std::uint8_t* data,
                                     int length);

// What a job does with the answers to one command.
struct HexloadJobStep {
  static constexpr int kNone = -1;  // an unused place of HexloadJobProcedure::steps

  int command = kNone;
  // The acknowledgement: ends the job with `ackError` when it is set (a
  // reply was due), else goes to `onAck`; with neither it only clears the
  // busy flag.
  HexloadAckHandler onAck = nullptr;
  const char* ackError = nullptr;
  // The reply (the busy flag already cleared); none: the job's start is
  // sent again at the next tick.
  HexloadReplyHandler onReply = nullptr;
  // The command went unanswered; none: every queued job ends with
  // "Communication timed out !".
  HexloadJobStart onTimeout = nullptr;
};

struct HexloadJobProcedure {
  static constexpr int kMaxSteps = 4;

  int job = 0;  // HexloadJob code, or hexload::kNoJob for the identify poll
  HexloadJobStart start = nullptr;
  HexloadJobStep steps[kMaxSteps] = {};
  // Serial and USB HID: the job's wait after an acknowledgement
  // (CHexloadJobs::AckWaitTicks) ran out.
  HexloadJobStart ackWaitExpired = nullptr;
};

namespace hexload {

// The job code of an empty queue.
constexpr int kNoJob = -1;

// The identify poll, sent while no job is queued. Its answers are taken
// whatever job runs when they come.
const HexloadJobProcedure& IdentifyPoll();
// The procedure of a job code (kNoJob: the identify poll); null for a code
// without one.
const HexloadJobProcedure* ProcedureFor(int job);
// The step of `procedure` for `command`, or null when the job does not send
// it.
const HexloadJobStep* StepFor(const HexloadJobProcedure& procedure, int command);

}  // namespace hexload
