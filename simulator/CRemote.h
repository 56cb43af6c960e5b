// One simulated remote: its state (with its flash memory), the programs that
// run on its UART (the application firmware and the boot loader, one at a
// time) and the bytes it has to send. Thread-safe: the transports call the
// line side from their threads, tests and the qorsim program call the
// control side from theirs.
//
// Programs: the application firmware hands over to the boot loader after an
// acknowledged "BOOT", "DLCF" or "ULCF", or parks in it after an acknowledged
// "PARK DN" or "PARK UP"; the boot loader restarts the remote after the reboot
// command or when the host has gone quiet (see CBootLoader). A restart runs
// the application and reports "Device Started - OK" when the firmware holds
// (see ProgramArea.h); otherwise it reports "Device Started - NOK" and the
// boot loader takes over again. The line settings follow the program: the
// application's 19200 8N1, the boot loader's rate (115200, or 57600 behind a
// HID bridge) 8O1. A program switch waits until what was sent before it has
// left (the acknowledgement of a hand-over reaches the host first).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CAppFirmware.h"
#include "CBootLoader.h"
#include "CLineSettings.h"
#include "COutputQueue.h"
#include "CRemoteProfile.h"
#include "CRemoteState.h"
#include "CUartProgram.h"

namespace qor::sim {

// What carries the remote's UART: it decides the boot loader's frame mode and rate.
enum class RemoteLink {
  kSerial,  // a serial line (pseudo-terminal): frame mode 0, 115200
  kHid,     // behind a HID-to-UART bridge: frame mode 1, 57600
  kPipe,    // the driver's bulk pipes, no UART: frame mode 2
};

class CRemote {
 public:
  static constexpr const char* kStartedOk = "Device Started - OK";
  static constexpr const char* kStartedNok = "Device Started - NOK";

  // Builds the flash from the profile: loaded from its flash_file when that
  // exists (see FlashFileError), otherwise blank but for the configuration
  // area's first cf_last_used + 1 bytes (a segment "CF") and a segment
  // header "DB" right after the area, when they lie in the flash.
  explicit CRemote(CRemoteProfile profile = {});
  CRemote(const CRemote&) = delete;
  CRemote& operator=(const CRemote&) = delete;

  // ---- Line side, for the transports ----

  // The kind of link the transport is; called before the transport starts
  // (serial until then).
  void SetLink(RemoteLink link);
  // The host opened the line with these settings, or closed it.
  void HostOpened(const CLineSettings& host);
  void HostClosed();
  // The host's settings as sampled while the line is open.
  void HostSettings(const CLineSettings& host);
  // Bytes from the host, sent in `host` format. Understood only when that
  // matches the running program's UART; otherwise they are framing errors,
  // dropped and counted.
  void Receive(const std::uint8_t* data, std::size_t size, const CLineSettings& host);
  // Runs the program's timers and returns the bytes due now. When the host's
  // format differs from the program's the host receives garbage instead.
  std::string Poll(const CLineSettings& host);
  // The same, keeping the pieces the program sent one by one apart (each
  // reply line of the application, each answer of the boot loader).
  std::vector<std::string> PollPieces(const CLineSettings& host);
  // Scaled milliseconds until Poll has something to do, at most `cap`.
  std::uint32_t MsUntilNextEvent(std::uint32_t cap) const;
  CLineSettings UartSettings() const;
  // The program running now, and how many switches there have been (a
  // transport compares it to notice a switch it has to follow).
  RemoteProgram Program() const;
  int ProgramStarts() const;
  // The boot loader runs for a parked configuration transfer: the
  // application stays on the bus (see CPipeTransport).
  bool Parked() const;
  // The remote has left the line (the "disconnect_on" fault fired).
  bool DisconnectRequested() const;
  // Called whenever the control side queued output or changed timing, so that
  // a waiting transport looks again. One listener; it must not call back into
  // the remote. After SetWakeListener returns the old listener is not running.
  void SetWakeListener(std::function<void()> listener);

  // ---- Control side, for tests and the program ----

  CRemoteProfile Profile() const;
  // Replaces identity, configuration and behaviour; records, the flash and
  // the state of a command in progress stay.
  void SetProfile(const CRemoteProfile& profile);
  CBehaviour Behaviour() const;
  void SetBehaviour(const CBehaviour& behaviour);

  // The reset button: the boot loader starts now, whatever ran.
  void PressReset();

  // Sends `bytes` as they are, now (e.g. a start-up report). Lost when no
  // host has the line open, as on a real line.
  void Inject(const std::string& bytes);
  // Sends `bytes` shortly after the host next opens the line (again after
  // the following opening if the host closes before they went out).
  void InjectOnHostOpen(const std::string& bytes);

  // The flash: bytes read (0xFF outside it), bytes set as they are (to
  // prepare a test), the raw image saved to `path` (the profile's flash_file
  // when empty). Save returns an empty text or what went wrong. WriteFlash
  // works behind the boot loader's back, as a flash that lost bits: changed
  // firmware bytes (the program area outside the configuration space) make
  // the next restart report "Device Started - NOK".
  std::vector<std::uint8_t> ReadFlash(std::uint32_t address, std::size_t length) const;
  void WriteFlash(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  std::string SaveFlash(const std::string& path = "") const;
  // What went wrong loading the profile's flash_file at construction (empty: nothing).
  std::string FlashFileError() const;
  // Whether the boot loader counts the firmware as validated (its record),
  // and whether the firmware holds: validated, its bytes unchanged since.
  bool ProgramValid() const;
  bool FirmwareHolds() const;

  // Runs `reader` on the state under the lock and returns its result.
  template <typename F>
  auto Inspect(F reader) const {
    std::lock_guard lock(m_mutex);
    return reader(static_cast<const CRemoteState&>(m_state));
  }
  // Waits until `condition` holds for the state, at most `timeoutMs` scaled
  // milliseconds. Returns whether it holds.
  bool WaitFor(const std::function<bool(const CRemoteState&)>& condition, std::uint32_t timeoutMs) const;

  std::vector<std::string> Commands() const;
  std::vector<CIrCode> IrCodes() const;
  int StopCount() const;
  // The last bytes understood (at most the profile's heard_record).
  std::vector<std::uint8_t> HeardBytes() const;
  std::uint64_t LineErrorBytes() const;
  CLineSettings HostLineSettings() const;
  bool HostIsOpen() const;
  // The last frames the boot loader heard.
  std::vector<CHeardFrame> BootFrames() const;
  void ClearRecords();

  // Traffic and line events, one line each, for a log. Called under the
  // remote's lock: the sink must not call back into the remote. The lines are
  // built only while a sink is set.
  void SetTrace(std::function<void(const std::string&)> trace);

 private:
  struct ForHost {
    std::string bytes;
    std::uint32_t earliest;
    bool hasEarliest;
  };

  std::vector<std::string> TakeDue(const CLineSettings& host);
  void ApplyPendingSwitch(std::uint32_t now);
  void StartBootLoader(std::uint32_t now, Parking parking);
  void Restart(std::uint32_t now);
  // Gives `bytes` to the host at `earliest` if it has the line open, else
  // when it opens it; taken back if it closes before they went out.
  void SendToHost(const std::string& bytes, std::uint32_t earliest);
  CLineSettings BootUart() const;
  // Whether bytes at the host's format pass between host and program.
  bool Understood(const CLineSettings& host) const;
  void InitialFlash();
  bool Tracing() const { return static_cast<bool>(m_trace); }
  void Trace(const std::string& line) const;
  void Wake();

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  CRemoteState m_state;
  COutputQueue m_output;
  CAppFirmware m_firmware;
  CBootLoader m_bootLoader;
  CUartProgram* m_program;  // the program running now
  RemoteLink m_link = RemoteLink::kSerial;
  std::vector<ForHost> m_onOpen;
  std::string m_flashFileError;
  std::function<void(const std::string&)> m_trace;
  std::mutex m_wakeMutex;  // guards m_wake and its calls; never held with m_mutex
  std::function<void()> m_wake;
};

}  // namespace qor::sim
