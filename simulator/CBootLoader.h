// The remote's boot loader: the frame protocol on the line the application
// handed over, in the frame mode of the link (0 serial, 1 USB HID, 2
// full-speed USB), on the remote's flash memory. Like the application it sees
// only bytes and time.
//
// Every command is answered with the acknowledgement byte 0x90 or a reply
// frame (control 0x80), or both, the acknowledgement first; each answer is a
// piece of its own in the output queue, so a USB link sends it as one
// transfer. Commands arriving while a long operation (clearing, a checksum
// block) runs are taken in order once it is over. Frames that are not
// understood get no answer. The commands are CBootCommands'; the faults that
// make the boot loader misbehave act through CBootFaultInjector.
//
// Besides the reboot command, the remote restarts when the host, having
// talked to the boot loader, sends no frame for the quiet time (boot_timeout)
// while the firmware is valid; a boot loader parked for a configuration
// download ("PARK DN") does so already after park_timeout once the segment
// "CF" has been set valid: the configuration is in, the application resumes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BootFrames.h"
#include "CBootCommands.h"
#include "CBootFaultInjector.h"
#include "COutputQueue.h"
#include "CRemoteState.h"
#include "CUartProgram.h"

namespace qor::sim {

class CBootLoader : public CUartProgram, private CBootCommands::Answers {
 public:
  CBootLoader(CRemoteState& state, COutputQueue& output);

  // Starts afresh at `now`: on a link of frame mode `mode`, its UART at `uart`.
  void Start(std::uint32_t now, FrameMode mode, const CLineSettings& uart);
  // The faults changed: the answers for the Nth-answer faults count from here.
  void BehaviourChanged() { m_faults.Restart(); }
  // Where frames heard and answers sent are described, one line each; empty: nowhere.
  void SetTrace(std::function<void(const std::string&)> trace) { m_trace = std::move(trace); }

  FrameMode Mode() const { return m_mode; }
  // Region 0 (the program area) as the identify reply states it.
  std::pair<std::uint32_t, std::uint32_t> Region0() const;

  CLineSettings UartSettings() const override { return m_uart; }
  void Receive(const std::uint8_t* data, std::size_t size, std::uint32_t now) override;
  void LineError(std::uint32_t now) override;
  void Tick(std::uint32_t now) override;
  std::optional<std::uint32_t> NextTimer() const override;

 private:
  // The quiet time after which the remote restarts by itself, if any.
  std::optional<std::uint32_t> QuietTime() const;

  // The commands' answers, which the answer faults may silence, drop, change or delay.
  void Ack(std::uint32_t at) override;
  void Reply(int command, const std::vector<std::uint8_t>& data, std::uint32_t at) override;
  void Trace(const std::function<std::string()>& line) const override;
  void Answer(std::string bytes, const std::string& what, std::uint32_t at);

  CRemoteState& m_state;
  COutputQueue& m_output;
  std::function<void(const std::string&)> m_trace;
  CBootFaultInjector m_faults;
  CBootCommands m_commands;

  FrameMode m_mode = FrameMode::kSerial;
  CLineSettings m_uart;
  CBootFrameReceiver m_receiver;
  std::uint64_t m_errorsSeen = 0;  // of the receiver's errors, those already counted
  std::uint32_t m_started = 0;
  std::uint32_t m_lastActivity = 0;  // last frame heard or operation ended
  bool m_heardFrame = false;         // the host has spoken to this run of the boot loader
};

}  // namespace qor::sim
