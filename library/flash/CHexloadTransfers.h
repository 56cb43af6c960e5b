// The flash jobs as the link thread sees them: it starts the job at the
// head of the queue and hands each answer of the boot loader to the job
// that sent the command, both through the job table (HexloadJobTable.h).
// The procedures of the jobs, one file each, work on the shared state of
// CHexloadJobContext.
//
// The link thread starts jobs (StartNext, at a tick while the busy flag is
// clear), hands up the boot loader's answers (the IHexloadAnswers calls) and
// counts the waits (AckWaitExpired, TickWaits). A job ends with the job
// queue's Done or Abort; its failure is the module's error text. Only the
// job arguments and results (the setters and getters below) are touched by
// the caller's thread, and they are safe to use from it while jobs run.
#pragma once

#include <cstdint>
#include <string>

#include "library/flash/CHexloadIdentity.h"
#include "library/flash/CHexloadJobContext.h"
#include "library/flash/CHexloadJobs.h"
#include "library/flash/IHexloadProtocol.h"

class CHexFile;
struct HexloadJobStep;

class CHexloadTransfers : public IHexloadAnswers {
 public:
  // All references must outlive the object. `image` is the memory image
  // programmed from and read into.
  CHexloadTransfers(IHexloadCommands& commands, CHexloadJobs& jobs, CHexloadIdentity& identity,
                    CHexFile& image);
  CHexloadTransfers(const CHexloadTransfers&) = delete;
  CHexloadTransfers& operator=(const CHexloadTransfers&) = delete;

  // Link thread, at a tick while the busy flag is clear: the identify
  // command when no job is queued, else the start of the head job. A job
  // whose previous command was answered without a result is thus sent again.
  // A job code without a procedure ends every queued job.
  void StartNext();

  // Link thread, serial and USB HID: the running job's wait after an
  // acknowledgement (the checksum's) has run out.
  void AckWaitExpired();

  // Link thread, once per tick: counts down the wait for a clear's result
  // after its acknowledgement (serial and USB HID); when it runs out the job
  // ends with "Communication timed out !". The wait ends with any answer and
  // with the job.
  void TickWaits();

  // IHexloadAnswers (link thread). An answer goes to the identify poll's
  // step for the identify command, whatever job runs, and otherwise to the
  // running job's step for the command: an answer to a command whose job
  // has ended (cancelled, timed out) must not drive the job that runs now.
  // An acknowledgement that no step takes only clears the busy flag.
  void OnAck(int command) override;
  // Clears the busy flag first. A reply that no step takes changes nothing
  // else, but for the command table's stray-reply error text.
  void OnReply(int command, const std::uint8_t* data, int length) override;
  // Clears the busy flag; the identify command sets boot status 2, any other
  // ends every queued job with "Communication timed out !".
  void OnTimeout(int command) override;

  // Job arguments, stored by the caller before it queues the job, and job
  // results, read after the job ended. Any thread. See CHexloadJobContext.
  void SetSegmentId(const char* id) { m_job.SetSegmentId(id); }
  std::string SegmentId() const { return m_job.SegmentId(); }
  void SetFoundAddress(std::uint32_t address) { m_job.SetFoundAddress(address); }
  std::uint32_t FoundAddress() const { return m_job.FoundAddress(); }
  std::uint32_t NextAddress() const { return m_job.NextAddress(); }
  void SetSectorQueryAddress(std::uint32_t address) { m_job.SetSectorQueryAddress(address); }
  std::uint32_t SectorStart() const { return m_job.SectorStart(); }
  std::uint32_t TargetChecksum() const { return m_job.TargetChecksum(); }
  void SetChecksumRange(std::uint32_t start, std::uint32_t length) { m_job.SetChecksumRange(start, length); }

 private:
  const HexloadJobStep* StepFor(int command) const;

  CHexloadJobContext m_job;
};
