// The updater's worker: runs one job of library calls on a thread of its own
// while the dialog thread keeps answering the timer.
//
//   job 1  catch the boot loader: GetBootInformationFromBOOT
//   job 2  firmware only: DownloadMOT
//   job 3  configuration and firmware: DownloadCFbyUpdater, then RepairMOT
//   job 4  repair: RebootUsingBoot, then RepairCF, then RepairMOT
//
// A worker is made for one job with all that the job needs, and is resumed
// once; it reaches its owner only through what it was given: job 1 through
// its report, jobs 2-4 through the done event. Destroying it waits for the
// thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "updater/workflow/CManualResetEvent.h"
#include "updater/workflow/IUpdateLibrary.h"

class CThread {
 public:
  // Jobs 2 to 4, the ones that write the remote's flash.
  enum class WriteJob {
    Firmware = 2,
    ConfigAndFirmware = 3,
    Repair = 4,
  };

  // Job 1's result, given on the worker thread once the call has returned,
  // caught or not: whether the boot loader answered, and the product it
  // named (empty when not caught). HasEnded() turns true after the report.
  using BootReport = std::function<void(bool caught, std::string productName)>;

  // Job 1 on the remote at `port` and `type`.
  static std::unique_ptr<CThread> CatchBootLoader(IUpdateLibrary& library, int port, int type,
                                                  BootReport report);
  // Job 2, 3 or 4 with the extracted files. HasEnded() turns true and then
  // `done` is set, as the worker's last act; Succeeded() holds the result
  // once it is. `done` must outlive the worker.
  static std::unique_ptr<CThread> WriteRemote(WriteJob job, IUpdateLibrary& library, int port, int type,
                                              std::string firmwareFile, std::string configFile,
                                              CManualResetEvent& done);

  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the thread on its job. False when no thread can be started.
  bool Resume();
  // True once the job has returned (the thread may still be leaving).
  bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }
  // Waits for the thread to end.
  void Join();

  // The step shown as the status line. Any thread may read it while the
  // worker replaces it: both sides copy under the lock.
  std::string StepText() const;

  // Whether the library steps of job 2, 3 or 4 all succeeded; read it only
  // after the done event was set.
  bool Succeeded() const { return m_success; }

 private:
  CThread(std::optional<WriteJob> writeJob, IUpdateLibrary& library, int port, int type,
          std::string firmwareFile, std::string configFile, BootReport bootReport, CManualResetEvent* done);

  void Run();
  void SetStepText(const char* text);

  const std::optional<WriteJob> m_writeJob;  // job 1 when empty
  IUpdateLibrary& m_library;
  const int m_port;
  const int m_type;
  const std::string m_firmwareFile;  // jobs 2-4
  const std::string m_configFile;    // jobs 3 and 4
  const BootReport m_bootReport;     // job 1
  CManualResetEvent* const m_done;   // jobs 2-4

  bool m_success = false;  // written by the worker before it sets m_done
  mutable std::mutex m_stepLock;
  std::string m_stepText;
  std::atomic<bool> m_ended{false};
  std::thread m_thread;
};
