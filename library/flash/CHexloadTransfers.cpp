/*
 * Passes the boot loader's answers to job steps that it looks up in the job table. The identify
 * poll is searched first, then the procedure of the job at the head of the queue. The busy flag
 * and the reply wait both live in the shared job context: answers clear them, and a step may set
 * busy again. A step's handler, when present, decides what follows; otherwise the defaults below
 * clear busy or abort.
 */
#include "library/flash/CHexloadTransfers.h"

#include "library/flash/HexloadCommands.h"
#include "library/flash/HexloadJobTable.h"

CHexloadTransfers::CHexloadTransfers(IHexloadCommands& commands, CHexloadJobs& jobs,
                                     CHexloadIdentity& identity, CHexFile& image)
    : m_job(commands, jobs, identity, image) {}

const HexloadJobStep* CHexloadTransfers::StepFor(int command) const {
  // Looking up the poll first routes identify answers to it even while another job runs.
  if (const HexloadJobStep* poll = hexload::StepFor(hexload::IdentifyPoll(), command)) return poll;
  const HexloadJobProcedure* running = hexload::ProcedureFor(m_job.queue.Current());
  return running == nullptr ? nullptr : hexload::StepFor(*running, command);
}

void CHexloadTransfers::StartNext() {
  // Clearing the wait first keeps a countdown left from an earlier attempt from aborting the new
  // start.
  m_job.replyWaitTicks = 0;
  const int job = m_job.queue.Current();
  const HexloadJobProcedure* procedure = hexload::ProcedureFor(job);
  if (procedure == nullptr) {
    // A job without a procedure would be started again at every tick.
    m_job.Abort(CHexloadJobContext::Format("Unknown job %d", job));
    return;
  }
  procedure->start(m_job);
}

void CHexloadTransfers::AckWaitExpired() {
  const HexloadJobProcedure* procedure = hexload::ProcedureFor(m_job.queue.Current());
  // A procedure without an ack-wait handler ignores the expiry.
  if (procedure != nullptr && procedure->ackWaitExpired != nullptr) procedure->ackWaitExpired(m_job);
}

void CHexloadTransfers::TickWaits() {
  if (m_job.replyWaitTicks == 0) return;
  // A clear busy flag means the answer came, so the wait is dropped without aborting.
  if (!m_job.queue.Busy()) {  // answered, or the job ended
    m_job.replyWaitTicks = 0;
    return;
  }
  // With replyWaitTicks at 3 and busy still set, the third tick aborts the job.
  if (--m_job.replyWaitTicks == 0) m_job.Abort(CHexloadJobContext::kTimedOut);
}

void CHexloadTransfers::OnAck(int command) {
  const HexloadJobStep* step = StepFor(command);
  // A step's ackError takes precedence over its onAck handler.
  if (step != nullptr && step->ackError != nullptr) {
    m_job.Abort(step->ackError);
  } else if (step != nullptr && step->onAck != nullptr) {
    step->onAck(m_job, command);
  } else {
    m_job.queue.SetBusy(false);
  }
}

void CHexloadTransfers::OnReply(int command, const std::uint8_t* data, int length) {
  // Cleared before dispatch, so that a step can set busy again to keep waiting, as the checksum
  // job does.
  m_job.queue.SetBusy(false);
  m_job.replyWaitTicks = 0;
  // Steps then see length 0 whenever the data is null or the length is invalid.
  if (data == nullptr || length < 0) length = 0;
  const HexloadJobStep* step = StepFor(command);
  if (step == nullptr) {
    // Also the codes this system never sends: 6, 7, 15, 16.
    if (const char* error = hexload::CommandInfo(command).strayReplyError) m_job.queue.SetError(error);
    return;
  }
  if (step->onReply != nullptr) step->onReply(m_job, command, data, length);
}

void CHexloadTransfers::OnTimeout(int command) {
  m_job.queue.SetBusy(false);
  m_job.replyWaitTicks = 0;
  const HexloadJobStep* step = StepFor(command);
  if (step != nullptr && step->onTimeout != nullptr) {
    step->onTimeout(m_job);
  } else if (m_job.queue.Count() > 0) {
    m_job.Abort(CHexloadJobContext::kTimedOut);
  }
}
