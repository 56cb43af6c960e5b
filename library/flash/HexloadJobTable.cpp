/*
 * Maps each job code to a procedure: a start function plus up to four steps, each pairing a
 * command with what its acknowledgement, reply and timeout lead to. The program and read jobs list
 * the steps of both the plain and the compressed way. Small dispatchers choose between the two by
 * the link, both at start and at each program acknowledgement. Lookups are linear scans of
 * constant tables and the first match wins, so each job code, and each command within a procedure,
 * should appear only once.
 */
#include "library/flash/HexloadJobTable.h"

#include "library/flash/HexloadChecksumJob.h"
#include "library/flash/HexloadClearJobs.h"
#include "library/flash/HexloadCommands.h"
#include "library/flash/HexloadCompressedProgramJob.h"
#include "library/flash/HexloadCompressedReadJob.h"
#include "library/flash/HexloadIdentifyJob.h"
#include "library/flash/HexloadProgramJob.h"
#include "library/flash/HexloadReadJob.h"
#include "library/flash/HexloadSegmentJobs.h"
#include "library/flash/HexloadValidateRebootJobs.h"

namespace hexload {

namespace {

using Job = CHexloadJobContext;

// Programming and reading go compressed over USB HID, plain elsewhere. The
// answers to the commands of either way are taken on every link: the job
// acts on whatever the boot loader answers.
void StartProgram(Job& job) {
  // The choice made here fixes which commands the job sends; the later steps follow from those
  // commands.
  job.IsHid() ? compressed_program_job::Start(job) : program_job::Start(job);
}

// The acknowledgement of a program frame: on USB HID the next chunk of the compressed stream,
// elsewhere the next plain frame.
void OnProgramAck(Job& job, int) {
  job.IsHid() ? compressed_program_job::SendNextChunk(job) : program_job::NextFrame(job);
}

// On USB HID any reply to a program frame ends the job; elsewhere the reply carries a status to be
// handled.
void OnProgramReply(Job& job, int command, const std::uint8_t* data, int length) {
  job.IsHid() ? compressed_program_job::OnProgramReply(job, command, data, length)
              : program_job::OnStatus(job, command, data, length);
}

// Only the compressed way sends end-of-block. Its acknowledgement compresses the next block, or
// ends the job when the image has no more data.
void OnEndOfBlockAck(Job& job, int) {
  compressed_program_job::CompressNextBlock(job);
}

void StartRead(Job& job) {
  job.IsHid() ? compressed_read_job::Start(job) : read_job::Start(job);
}

// A clear in chunks. The boot loader answers a chunk, like the clear of the
// whole target, with its result or with the result of its blank check.
constexpr HexloadJobStep kClearChunkStep = {
    .command = HEXLOAD_CMD_CLEAR_CHUNK, .onAck = clear_jobs::OnChunkAck, .onReply = clear_jobs::OnResult};
// The blank check has no acknowledgement handler or error, so an acknowledgement of it only clears
// the busy flag. All three clear procedures share this step.
constexpr HexloadJobStep kBlankCheckStep = {.command = HEXLOAD_CMD_BLANK_CHECK,
                                            .onReply = clear_jobs::OnBlankCheck};

// The poll's timeout handler records boot status 2 instead of ending every queued job with a
// timeout error.
constexpr HexloadJobProcedure kIdentifyPoll = {
    .job = kNoJob,
    .start = identify_job::Start,
    .steps = {{.command = HEXLOAD_CMD_IDENTIFY,
               .onReply = identify_job::OnReply,
               .onTimeout = identify_job::OnTimeout}},
};

// Steps left out default to command kNone and never match. A step with ackError expects a reply,
// so an acknowledgement of it ends the job: the parameter and read-block commands must be answered
// with data. The clear of the whole target sends HEXLOAD_CMD_CLEAR, and the area clears send
// chunks. Only the checksum job reacts when the wait after an acknowledgement runs out.
constexpr HexloadJobProcedure kProcedures[] = {
    {.job = HEXLOAD_JOB_CLEAR,
     .start = clear_jobs::StartAll,
     .steps = {{.command = HEXLOAD_CMD_CLEAR,
                .onAck = clear_jobs::OnClearAck,
                .onReply = clear_jobs::OnResult},
               kBlankCheckStep}},
    {.job = HEXLOAD_JOB_CLEAR_FILE_AREA,
     .start = clear_jobs::StartFileArea,
     .steps = {kClearChunkStep, kBlankCheckStep}},
    {.job = HEXLOAD_JOB_CLEAR_AREA,
     .start = clear_jobs::StartArea,
     .steps = {kClearChunkStep, kBlankCheckStep}},
    {.job = HEXLOAD_JOB_PROGRAM,
     .start = StartProgram,
     .steps = {{.command = HEXLOAD_CMD_PROGRAM, .onAck = OnProgramAck, .onReply = OnProgramReply},
               {.command = HEXLOAD_CMD_PROGRAM_PARAMETERS,
                .ackError = "Initialization of programming failed",
                .onReply = compressed_program_job::OnParameters},
               {.command = HEXLOAD_CMD_END_OF_BLOCK,
                .onAck = OnEndOfBlockAck,
                .onReply = program_job::OnStatus}}},
    {.job = HEXLOAD_JOB_VALIDATE,
     .start = validate_reboot_jobs::StartValidate,
     .steps = {{.command = HEXLOAD_CMD_VALIDATE, .onAck = validate_reboot_jobs::OnAck}}},
    {.job = HEXLOAD_JOB_CHECKSUM,
     .start = checksum_job::Start,
     .steps = {{.command = HEXLOAD_CMD_CHECKSUM,
                .onAck = checksum_job::OnAck,
                .onReply = checksum_job::OnReply}},
     .ackWaitExpired = checksum_job::AckWaitExpired},
    {.job = HEXLOAD_JOB_READ,
     .start = StartRead,
     .steps = {{.command = HEXLOAD_CMD_READ,
                .ackError = "Target does not support reading !",
                .onReply = read_job::OnReply},
               {.command = HEXLOAD_CMD_READ_PARAMETERS,
                .ackError = "Initialization of reading failed",
                .onReply = compressed_read_job::OnParameters},
               {.command = HEXLOAD_CMD_READ_BLOCK,
                .ackError = "Initialization of reading failed !",
                .onReply = compressed_read_job::OnBlockRatio},
               {.command = HEXLOAD_CMD_FETCH_BLOCK_PART,
                .ackError = "Reading failed !",
                .onReply = compressed_read_job::OnBlockPart}}},
    {.job = HEXLOAD_JOB_FIND_SEGMENT,
     .start = segment_jobs::StartFind,
     .steps = {{.command = HEXLOAD_CMD_FIND_SEGMENT,
                .ackError = "Invalid return on Find SegHeader with ID!",
                .onReply = segment_jobs::OnSearchReply}}},
    {.job = HEXLOAD_JOB_FIND_SEGMENT_AFTER,
     .start = segment_jobs::StartFindAfter,
     .steps = {{.command = HEXLOAD_CMD_FIND_SEGMENT_AFTER,
                .ackError = "Invalid return on Find SegHeader After SegHeader with ID !",
                .onReply = segment_jobs::OnSearchReply}}},
    {.job = HEXLOAD_JOB_SET_SEGMENT_VALID,
     .start = segment_jobs::StartSetValid,
     .steps = {{.command = HEXLOAD_CMD_SET_SEGMENT_VALID,
                .onAck = segment_jobs::OnSetValidAck,
                .onReply = segment_jobs::OnSetValidReply}}},
    {.job = HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS,
     .start = segment_jobs::StartFindAfterAddress,
     .steps = {{.command = HEXLOAD_CMD_FIND_SEGMENT_AFTER_ADDRESS,
                .ackError = "Invalid return on Find SegHeader !",
                .onReply = segment_jobs::OnSearchReply}}},
    {.job = HEXLOAD_JOB_REBOOT,
     .start = validate_reboot_jobs::StartReboot,
     .steps = {{.command = HEXLOAD_CMD_REBOOT,
                .onAck = validate_reboot_jobs::OnAck,
                .onReply = validate_reboot_jobs::OnRebootReply}}},
    {.job = HEXLOAD_JOB_NEXT_SECTOR,
     .start = segment_jobs::StartNextSector,
     .steps = {{.command = HEXLOAD_CMD_NEXT_SECTOR,
                .ackError = "Invalid return on Get Next Sector Start Address!",
                .onReply = segment_jobs::OnNextSectorReply}}},
};

}  // namespace

// Lets callers handle the poll's answers whatever job runs when they arrive.
const HexloadJobProcedure& IdentifyPoll() {
  return kIdentifyPoll;
}

const HexloadJobProcedure* ProcedureFor(int job) {
  // The poll is not in kProcedures, so kNoJob is mapped to it first.
  if (job == kNoJob) return &kIdentifyPoll;
  // A code missing from the table gives null, which callers must handle.
  for (const HexloadJobProcedure& procedure : kProcedures) {
    if (procedure.job == job) return &procedure;
  }
  return nullptr;
}

const HexloadJobStep* StepFor(const HexloadJobProcedure& procedure, int command) {
  // Unused step places hold kNone, so without this check a lookup for kNone would match the first
  // empty place.
  if (command == HexloadJobStep::kNone) return nullptr;
  for (const HexloadJobStep& step : procedure.steps) {
    if (step.command == command) return &step;
  }
  return nullptr;
}

}  // namespace hexload
