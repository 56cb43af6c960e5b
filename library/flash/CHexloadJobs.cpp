/*
 * Runs the job queue as an array shifted left when a job ends, with the head as the running job.
 * Head changes are reported outside the queue lock, and emptying the queue wakes WaitEmpty. Done
 * and Abort also clear the busy flag and the acknowledgement wait, so the next tick can start
 * work.
 */
#include "library/flash/CHexloadJobs.h"

#include <algorithm>

const char* CHexloadJobs::JobName(int code) {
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

void CHexloadJobs::Push(int code) {
  {
    std::lock_guard lock(m_queueLock);
    const int count = m_count.load();
    // With 18 jobs queued, a further code is dropped without an error.
    if (count >= kMaxJobs) return;
    m_queue[count] = code;
    m_count.store(count + 1);
    // Only a push onto an empty queue changes the head job, so only then is a change reported.
    if (count > 0) return;
  }
  m_reporter.JobChanged(JobName(code));
}

int CHexloadJobs::Current() const {
  std::lock_guard lock(m_queueLock);
  return m_count.load() > 0 ? m_queue[0] : -1;
}

void CHexloadJobs::Done() {
  int next = -1;
  bool removed = false;
  {
    std::lock_guard lock(m_queueLock);
    const int count = m_count.load();
    if (count > 0) {
      std::copy(m_queue + 1, m_queue + count, m_queue);
      m_count.store(count - 1);
      removed = true;
      if (count > 1) next = m_queue[0];
    }
  }
  // next stays -1 when this call emptied the queue or found it empty, so waiters are woken in both
  // cases.
  if (next < 0) m_emptied.notify_all();
  m_busy.store(false);
  m_ackWaitTicks.store(0);
  if (removed) m_reporter.JobChanged(next < 0 ? "Idle" : JobName(next));
}

void CHexloadJobs::Abort() {
  bool removed = false;
  {
    std::lock_guard lock(m_queueLock);
    removed = m_count.load() > 0;
    m_count.store(0);
  }
  m_emptied.notify_all();
  m_busy.store(false);
  m_ackWaitTicks.store(0);
  if (removed) m_reporter.JobChanged("Idle");
}

void CHexloadJobs::SetProgress(int percent) {
  // The exchange reports only real changes: setting 40 twice reports once.
  if (m_progress.exchange(percent) != percent) m_reporter.ProgressChanged(percent);
}

void CHexloadJobs::Cancel() {
  if (Count() > 0) {
    // SetError would also overwrite the last failure, so on an empty queue only the error text is
    // written.
    SetError(kCanceled);
  } else {
    std::lock_guard lock(m_errorLock);
    m_error = kCanceled;
  }
  Abort();
}

bool CHexloadJobs::WaitEmpty(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(m_queueLock);
  // The predicate is checked under the queue lock, so a queue that emptied before the wait returns
  // at once.
  return m_emptied.wait_until(lock, deadline, [this] { return m_count.load() == 0; });
}

const char* CHexloadJobs::Name() const {
  const int job = Current();
  return job < 0 ? "Idle" : JobName(job);
}

std::string CHexloadJobs::Error() const {
  std::lock_guard lock(m_errorLock);
  return m_error;
}

bool CHexloadJobs::HasError() const {
  std::lock_guard lock(m_errorLock);
  return !m_error.empty();
}

void CHexloadJobs::SetError(const std::string& text) {
  std::lock_guard lock(m_errorLock);
  // Example: a 250-byte text keeps its first 199 bytes.
  m_error.assign(text, 0, std::min<std::size_t>(text.size(), kErrorTextSize - 1));
  m_lastFailure = m_error;
}

void CHexloadJobs::ClearError() {
  std::lock_guard lock(m_errorLock);
  m_error.clear();
  m_lastFailure.clear();
}

std::string CHexloadJobs::LastFailure() const {
  std::lock_guard lock(m_errorLock);
  return m_lastFailure;
}
