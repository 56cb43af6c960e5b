// The flash module's job queue with the job names, the progress and the
// error text.
//
// Jobs are queued by the caller's thread and run by the flash link thread;
// the caller watches the job count, progress, name and error text, from any
// thread. Every member is safe to call from either thread: the queue and the
// error text are guarded by locks of their own, the rest is atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "library/flash/CFlashReporter.h"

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

class CHexloadJobs {
 public:
  // Changes of the head job and of the progress go to `reporter`.
  explicit CHexloadJobs(CFlashReporter& reporter) : m_reporter(reporter) {}
  CHexloadJobs(const CHexloadJobs&) = delete;
  CHexloadJobs& operator=(const CHexloadJobs&) = delete;

  static constexpr int kMaxJobs = 18;
  static constexpr int kErrorTextSize = 200;  // including the terminator
  static constexpr const char* kCanceled = "Comunication was canceled";

  // The name shown for a job code; "Communicating  with target" for codes
  // without a name of their own.
  static const char* JobName(int code);

  // Appends a job code; a full queue drops it.
  void Push(int code);
  // The running job (head of the queue), or -1 when the queue is empty.
  int Current() const;
  int Count() const { return m_count.load(); }
  // Removes the head job; clears the busy flag and the acknowledgement wait.
  void Done();
  // Empties the queue; clears the busy flag and the acknowledgement wait.
  // The error text written before stays.
  void Abort();
  // Error text "Comunication was canceled", then Abort. On an empty queue
  // (closing the link after the work) the last failure stays as it was.
  void Cancel();

  // Waits until the queue is empty or `deadline` passes; true when empty.
  bool WaitEmpty(std::chrono::steady_clock::time_point deadline) const;

  // "Idle" with an empty queue, otherwise the head job's name.
  const char* Name() const;

  int Progress() const { return m_progress.load(); }
  void SetProgress(int percent);

  // A copy of the error text; empty when there is none.
  std::string Error() const;
  bool HasError() const;
  // Keeps at most kErrorTextSize - 1 bytes of `text`.
  void SetError(const std::string& text);
  void ClearError();
  // The cause of the last failure: the error text as the failing job or step
  // left it, before closing the link wrote "Comunication was canceled" over
  // it. A caller that reports a failure once the transfer is over (its link
  // closed) reads it to tell a remote that stopped answering ("Communication
  // timed out !", or the link cancelled under a running job) from one that
  // answered with a fault. Emptied with the error text.
  std::string LastFailure() const;

  // Busy flag of the frame protocol: a command is out and its answer awaited.
  bool Busy() const { return m_busy.load(); }
  void SetBusy(bool busy) { m_busy.store(busy); }
  // Ticks the checksum job still waits for a reply after an acknowledgement.
  int AckWaitTicks() const { return m_ackWaitTicks.load(); }
  void SetAckWaitTicks(int ticks) { m_ackWaitTicks.store(ticks); }

 private:
  CFlashReporter& m_reporter;
  mutable std::mutex m_queueLock;
  mutable std::condition_variable m_emptied;
  int m_queue[kMaxJobs] = {};
  std::atomic<int> m_count{0};

  std::atomic<int> m_progress{0};
  std::atomic<bool> m_busy{false};
  std::atomic<int> m_ackWaitTicks{0};

  mutable std::mutex m_errorLock;
  std::string m_error;
  std::string m_lastFailure;
};
