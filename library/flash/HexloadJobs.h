// The flash module's job queue, job names, progress and error text.
//
// Jobs are queued by the caller's thread and run by the flash link thread;
// the caller watches the job count, progress, name and error text.
#pragma once

#include <string>

constexpr int kHexloadMaxJobs = 18;
constexpr int kHexloadErrorTextSize = 200;  // including the terminator

// Job codes.
enum HexloadJob : int {
  HEXLOAD_JOB_CLEAR = 1,
  HEXLOAD_JOB_PROGRAM = 2,
  HEXLOAD_JOB_VALIDATE = 3,
  HEXLOAD_JOB_CHECKSUM = 6,
  HEXLOAD_JOB_READ = 9,
  HEXLOAD_JOB_CLEAR_FILE_AREA = 10,
  HEXLOAD_JOB_CLEAR_AREA = 11,
  HEXLOAD_JOB_FIND_SEGMENT = 14,
  HEXLOAD_JOB_FIND_SEGMENT_AFTER = 15,
  HEXLOAD_JOB_SET_SEGMENT_VALID = 16,
  HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS = 17,
  HEXLOAD_JOB_REBOOT = 18,
  HEXLOAD_JOB_NEXT_SECTOR = 19,
};

// Appends a job code; a full queue drops it.
void HEXLOAD_PushJob(int code);
// The running job (head of the queue), or -1 when the queue is empty.
int HEXLOAD_CurrentJob();
// Removes the head job.
void HEXLOAD_JobDone();
// Empties the queue; the error text written before stays.
void HEXLOAD_JobAbort();

int HEXLOAD_GetJobCount();
// "Idle" with an empty queue, otherwise the head job's name.
const char* HEXLOAD_GetJobName();

int HEXLOAD_GetProgress();
void HEXLOAD_SetProgress(int progress);

// The error text, or null when it is empty.
const char* HEXLOAD_GetError();
// A copy of the error text (empty when there is none); safe across threads.
std::string HEXLOAD_GetErrorText();
void HEXLOAD_SetError(const std::string& text);
void HEXLOAD_ClearError();

// Busy flag of the frame protocol and the checksum's acknowledgement wait
// counter; both are reset when a job ends.
bool HEXLOAD_IsBusy();
void HEXLOAD_SetBusy(bool busy);
int HEXLOAD_GetAckWaitTicks();
void HEXLOAD_SetAckWaitTicks(int ticks);
