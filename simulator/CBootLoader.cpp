/*
 * Runs the remote's boot loader on the line. Start resets the frame receiver, the fault counters
 * and the commands. Receive turns bytes into frames, counts framing errors into the remote state,
 * drops frames whose control byte is not the host's, and passes the rest to CBootCommands unless a
 * fault ignores them. The commands answer through Ack and Reply, and every answer passes through
 * the fault injector before it is queued. NextTimer and Tick restart the remote once the host has
 * been quiet long enough.
 */
#include "CBootLoader.h"

#include <algorithm>

#include "ProfileValues.h"
#include "ProgramArea.h"

namespace qor::sim {

CBootLoader::CBootLoader(CRemoteState& state, COutputQueue& output)
    : m_state(state), m_output(output), m_faults(state), m_commands(state, m_faults, *this) {}

void CBootLoader::Start(std::uint32_t now, FrameMode mode, const CLineSettings& uart) {
  m_mode = mode;
  m_uart = uart;
  m_receiver.Reset(mode);
  m_errorsSeen = 0;
  m_started = m_lastActivity = now;
  m_heardFrame = false;
  m_faults.Restart();
  m_commands.Start(now, mode);
}

std::pair<std::uint32_t, std::uint32_t> CBootLoader::Region0() const {
  return ProgramRegion0(m_state.profile, m_state.flash);
}

void CBootLoader::Receive(const std::uint8_t* data, std::size_t size, std::uint32_t now) {
  std::vector<CBootFrame> frames;
  m_receiver.Feed(data, size, frames);
  // The receiver's error count is cumulative, so only the growth since the last call is added:
  // going from 3 to 5 adds 2.
  m_state.frameErrors += m_receiver.Errors() - m_errorsSeen;
  m_errorsSeen = m_receiver.Errors();
  for (const CBootFrame& frame : frames) {
    if (frame.control != kControlHost) {
      Trace([&] { return "boot: frame with control " + HexNumber(frame.control) + " ignored"; });
      continue;
    }
    // The frame is recorded, and counts as activity for the quiet timer, even when a fault then
    // leaves it unanswered.
    m_state.RecordFrame(frame.command, frame.data);
    m_heardFrame = true;
    m_lastActivity = LaterTick(m_lastActivity, now);
    Trace([&] {
      return "boot< command " + std::to_string(frame.command) + ", " + std::to_string(frame.data.size()) +
             " bytes";
    });
    if (m_faults.IgnoresFrame(now, m_started)) continue;
    m_commands.Handle(frame, now);
  }
}

// Resetting the receiver drops the partial frame, and the spoiled frame counts as one frame error.
void CBootLoader::LineError(std::uint32_t) {
  // Characters the UART could not frame spoil the frame they fall into.
  m_receiver.Reset(m_mode);
  m_errorsSeen = 0;
  ++m_state.frameErrors;
}

void CBootLoader::Tick(std::uint32_t now) {
  // Once pendingSwitch is set, NextTimer returns nothing, so the restart is requested only once.
  if (const auto due = NextTimer(); due && TickReached(now, *due)) {
    Trace([this] {
      return std::string(m_commands.ConfigurationIn()
                             ? "boot: the configuration is in and the host has gone quiet; "
                               "the parked application resumes"
                             : "boot: the host has gone quiet; the application starts");
    });
    m_state.pendingSwitch = CPendingSwitch{CPendingSwitch::Kind::kRestart, now};
  }
}

std::optional<std::uint32_t> CBootLoader::QuietTime() const {
  std::optional<std::uint32_t> quiet;
  // A timeoutMs of 0 means no plain quiet time.
  if (m_state.profile.boot.timeoutMs != 0) quiet = m_state.profile.boot.timeoutMs;
  const std::uint32_t park = m_state.profile.boot.parkTimeoutMs;
  // The park time applies only once the configuration is in, and the shorter time wins. With 8000
  // and 2000 the result is 2000. With a timeout of 0 and a park time of 2000 it is also 2000.
  if (m_commands.ConfigurationIn() && park != 0) quiet = std::min(quiet.value_or(park), park);
  return quiet;
}

std::optional<std::uint32_t> CBootLoader::NextTimer() const {
  // Only a valid firmware is started; before the host's first frame the boot loader waits for good.
  const auto quiet = QuietTime();
  if (!quiet || !m_heardFrame || !m_state.programValid || m_state.pendingSwitch) return std::nullopt;
  // The quiet time runs from whichever is later, the last frame or the end of a running operation.
  // With the last frame at 1000, busy until 5000 and a quiet time of 2000, the restart falls due
  // at 7000.
  return LaterTick(m_lastActivity, m_commands.BusyUntil()) + *quiet;
}

void CBootLoader::Ack(std::uint32_t at) {
  // The acknowledgement is the bare byte, not a frame.
  Answer(std::string(1, static_cast<char>(kFrameAck)), "ack", at);
}

void CBootLoader::Reply(int command, const std::vector<std::uint8_t>& data, std::uint32_t at) {
  Answer(EncodeBootFrame(m_mode, kControlReply, static_cast<std::uint8_t>(command), data),
         "reply " + std::to_string(command) + ", " + std::to_string(data.size()) + " bytes", at);
}

void CBootLoader::Answer(std::string bytes, const std::string& what, std::uint32_t at) {
  const CBootFaultInjector::AnswerFate fate = m_faults.Answer(bytes);
  // Lost answers still count as answers but silenced ones do not; both kinds count in answersLost.
  if (fate != CBootFaultInjector::AnswerFate::kSilenced) ++m_state.answers;
  if (fate != CBootFaultInjector::AnswerFate::kSent) {
    ++m_state.answersLost;
    const bool silenced = fate == CBootFaultInjector::AnswerFate::kSilenced;
    Trace([&] { return "boot> " + what + (silenced ? " (silent)" : " (lost)"); });
    return;
  }
  Trace([&] { return "boot> " + what; });
  m_output.Push(at + m_faults.AnswerDelayMs(), std::move(bytes));
}

void CBootLoader::Trace(const std::function<std::string()>& line) const {
  // The line is built only when a trace sink is set.
  if (m_trace) m_trace(line());
}

}  // namespace qor::sim
