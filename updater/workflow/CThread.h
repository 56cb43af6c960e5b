// The updater's worker: runs one job of library calls on a thread of its own
// while the dialog thread keeps answering the timer.
//
//   job 1  catch the boot loader: GetBootInformationFromBOOT
//   job 2  firmware only: DownloadMOT
//   job 3  configuration and firmware: DownloadCFbyUpdater, then RepairMOT
//   job 4  repair: RebootUsingBoot, then RepairCF, then RepairMOT
//
// The owner creates it, sets m_owner and m_job, and resumes it; the worker
// reports through the owner's fields and its own step text. Destroying it
// waits for the thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CUpdateWorkflow;

class CThread {
 public:
  CThread() = default;
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the thread on job m_job. False when no thread can be started.
  bool Resume();
  // True once the job has returned (the thread may still be leaving).
  bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }
  // Waits for the thread to end.
  void Join();

  // The step shown as the status line. Any thread may read it while the
  // worker replaces it: both sides copy under the lock.
  std::string StepText() const;

  CUpdateWorkflow* m_owner = nullptr;
  int m_job = -1;

 private:
  void Run();
  void SetStepText(const char* text);

  mutable std::mutex m_stepLock;
  std::string m_stepText;
  std::atomic<bool> m_ended{false};
  std::thread m_thread;
};
