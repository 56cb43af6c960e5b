/*
 * Holds the shared state of the job queue: a fixed array of job codes with the running job at
 * index 0, plus the progress, a busy flag, an acknowledgement wait counter and the last error
 * text. Push appends, JobDone shifts the queue down by one and JobAbort empties it; both also
 * clear the busy flag and the wait ticks. The queue and the error text are guarded by mutexes, and
 * the scalars are atomics read without a lock.
 */
#include "library/flash/HexloadJobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// The queue is touched by the caller (push) and the link thread (start, done,
// abort); a short lock keeps the array and its count consistent.
std::mutex g_queueLock;
int g_queue[kHexloadMaxJobs];
// Atomic so that HEXLOAD_GetJobCount can read it without the lock; every write still happens under
// the lock.
std::atomic<int> g_jobCount{0};

std::atomic<int> g_progress{0};
std::atomic<bool> g_busy{false};
std::atomic<int> g_ackWaitTicks{0};

std::mutex g_errorLock;
char g_errorText[kHexloadErrorTextSize] = {};

const char* JobName(int code) {
  switch (code) {
    case HEXLOAD_JOB_CLEAR: return "Clearing target";
    case HEXLOAD_JOB_PROGRAM: return "Programming target";
    case HEXLOAD_JOB_VALIDATE: return "Validating target program";
    case HEXLOAD_JOB_CHECKSUM: return "Reading checksum of target program";
    case HEXLOAD_JOB_READ: return "Reading target program";
    case HEXLOAD_JOB_CLEAR_FILE_AREA: return "Clearing file area in target";
    case HEXLOAD_JOB_CLEAR_AREA: return "Clearing area in target";
    case HEXLOAD_JOB_REBOOT: return "Rebooting target";
    default: return "Communicating  with target";
  }
}

}  // namespace

void HEXLOAD_PushJob(int code) {
  std::lock_guard lock(g_queueLock);
  const int count = g_jobCount.load();
  // When the queue is full, the job is dropped and the caller gets no sign of it.
  if (count >= kHexloadMaxJobs) return;
  g_queue[count] = code;
  g_jobCount.store(count + 1);
}

int HEXLOAD_CurrentJob() {
  std::lock_guard lock(g_queueLock);
  // Returns -1 for an empty queue.
  return g_jobCount.load() > 0 ? g_queue[0] : -1;
}

void HEXLOAD_JobDone() {
  {
    std::lock_guard lock(g_queueLock);
    const int count = g_jobCount.load();
    if (count > 0) {
      // Shifts the rest down: [A, B, C] becomes [B, C] with a count of 2.
      std::copy(g_queue + 1, g_queue + count, g_queue);
      g_jobCount.store(count - 1);
    }
  }
  g_busy.store(false);
  g_ackWaitTicks.store(0);
}

void HEXLOAD_JobAbort() {
  {
    std::lock_guard lock(g_queueLock);
    // Drops every queued job, not only the running one.
    g_jobCount.store(0);
  }
  g_busy.store(false);
  g_ackWaitTicks.store(0);
}

int HEXLOAD_GetJobCount() { return g_jobCount.load(); }

const char* HEXLOAD_GetJobName() {
  const int job = HEXLOAD_CurrentJob();
  return job < 0 ? "Idle" : JobName(job);
}

int HEXLOAD_GetProgress() { return g_progress.load(); }
void HEXLOAD_SetProgress(int progress) { g_progress.store(progress); }

// The pointer refers to the shared buffer, which a later SetError overwrites. HEXLOAD_GetErrorText
// returns a copy instead.
const char* HEXLOAD_GetError() {
  std::lock_guard lock(g_errorLock);
  return g_errorText[0] == '\0' ? nullptr : g_errorText;
}

std::string HEXLOAD_GetErrorText() {
  std::lock_guard lock(g_errorLock);
  return g_errorText;
}

void HEXLOAD_SetError(const std::string& text) {
  std::lock_guard lock(g_errorLock);
  // Longer text is cut to the buffer size minus one, which leaves room for the terminator.
  const std::size_t n = std::min(text.size(), sizeof g_errorText - 1);
  std::memcpy(g_errorText, text.data(), n);
  g_errorText[n] = '\0';
}

void HEXLOAD_ClearError() {
  std::lock_guard lock(g_errorLock);
  g_errorText[0] = '\0';
}

bool HEXLOAD_IsBusy() { return g_busy.load(); }
void HEXLOAD_SetBusy(bool busy) { g_busy.store(busy); }
int HEXLOAD_GetAckWaitTicks() { return g_ackWaitTicks.load(); }
void HEXLOAD_SetAckWaitTicks(int ticks) { g_ackWaitTicks.store(ticks); }
