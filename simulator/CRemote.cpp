/*
 * Simulates the remote itself: shared state, the application (m_firmware), the boot loader and a
 * queue of timed output for the host. Transports hand the host's bytes to Receive and collect the
 * remote's bytes with Poll or PollPieces. Each of these first runs the running program's due
 * timers and any due program switch, all under m_mutex, then notifies m_changed so WaitFor
 * re-checks its condition. HostOpened and HostClosed move host-bound bytes between m_output and
 * m_onOpen. Host line settings that differ from the program's UART turn into line errors or
 * garbled output, and the profile's noise settings drop or flip bytes.
 */
#include "CRemote.h"

#include <algorithm>
#include <filesystem>

#include "ProfileValues.h"
#include "ProgramArea.h"
#include "SegmentHeaders.h"
#include "platform/Clock.h"

namespace qor::sim {

namespace {

// Time for the host to apply its settings after opening the line.
constexpr std::uint32_t kOnOpenDelayMs = 100;

// Line noise on `bytes`: every `dropEvery`th byte (counted by `count` over
// the whole line) is lost, every `corruptEvery`th one has its lowest bit
// flipped. Returns how many bytes were touched.
std::uint64_t AddNoise(std::string& bytes, std::uint64_t& count, std::uint32_t dropEvery,
                       std::uint32_t corruptEvery) {
  // With no noise the count still advances, so the drop and corrupt periods stay aligned over the
  // whole line. Example: dropEvery 3, count 0, bytes "abcdef" become counts 1 to 6; counts 3 and 6
  // are dropped, leaving "abde" and returning 2.
  if (dropEvery == 0 && corruptEvery == 0) {
    count += bytes.size();
    return 0;
  }
  std::uint64_t touched = 0;
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    ++count;
    // The drop is checked first, so a byte whose count matches both periods is dropped, not
    // flipped, and counts as touched once.
    if (dropEvery != 0 && count % dropEvery == 0) {
      ++touched;
      continue;
    }
    if (corruptEvery != 0 && count % corruptEvery == 0) {
      c = static_cast<char>(c ^ 0x01);
      ++touched;
    }
    out += c;
  }
  bytes = std::move(out);
  return touched;
}

// The switch has no default; kSerial and any unmatched value fall through to the serial frame
// mode.
FrameMode FrameModeOf(RemoteLink link) {
  switch (link) {
    case RemoteLink::kHid:
      return FrameMode::kHid;
    case RemoteLink::kPipe:
      return FrameMode::kFullSpeed;
    case RemoteLink::kSerial:
      break;
  }
  return FrameMode::kSerial;
}

// The creation date and time written into the headers of the flash's
// first contents (fixed, so that every run starts with the same bytes).
constexpr const char* kInitialDate = "2025- 1- 1";
constexpr const char* kInitialTime = "12: 0: 0";
// The initial configuration is capped at 1 MiB, whatever cf_last_used and the capacity say.
constexpr std::uint64_t kMaxInitialConfiguration = 0x100000;

}  // namespace

CRemote::CRemote(CRemoteProfile profile)
    : m_state(std::move(profile)),
      m_firmware(m_state, m_output),
      m_bootLoader(m_state, m_output),
      m_program(&m_firmware) {
  const std::string& file = m_state.profile.boot.flashFile;
  std::error_code ec;
  if (!file.empty() && std::filesystem::exists(file, ec)) {
    // A flash file that exists but fails to load still gets the initial contents; its error text
    // is kept for FlashFileError.
    m_flashFileError = m_state.flash.LoadFile(file);
    if (!m_flashFileError.empty()) InitialFlash();
  } else {
    InitialFlash();
  }
  // A remote that starts with a valid program had it validated with the bytes it starts with.
  if (m_state.programValid) RecordValidation(m_state);
  // Without a valid program there is nothing but the boot loader to run.
  if (m_state.profile.boot.startInBoot || !m_state.programValid) {
    m_bootLoader.Start(platform::TickCount(), FrameModeOf(m_link), BootUart());
    m_program = &m_bootLoader;
    m_state.program = RemoteProgram::kBootLoader;
  }
}

void CRemote::InitialFlash() {
  const CRemoteProfile& p = m_state.profile;
  CFlashMemory& flash = m_state.flash;
  // The configuration: a segment "CF" of cf_last_used + 1 bytes (plain bytes
  // when that is shorter than a header), no byte of it blank; at most 1 MiB.
  const std::uint64_t size =
      std::min<std::uint64_t>({std::uint64_t{p.cfLastUsed} + 1, p.cfCapacity, kMaxInitialConfiguration});
  // Example: cfLastUsed 99 and a capacity of 4096 give 100 bytes. When that is at least a header,
  // the header announces 100 - kSegmentHeaderSize bytes of contents. Nothing is written if the
  // area does not fit in the flash.
  if (size > 0 && flash.Contains(p.cfAddress, size)) {
    std::vector<std::uint8_t> bytes;
    if (size >= kSegmentHeaderSize) {
      bytes = BuildSegmentHeader("CF", "01.00", static_cast<std::uint32_t>(size - kSegmentHeaderSize),
                                 kInitialDate, kInitialTime);
      bytes[kSegmentValidMark] = 0x00;
    }
    // The filler counts from 0 after the header and wraps at 251, so filler bytes run from 0 to
    // 250 and never reach 0xFF.
    for (std::size_t i = 0; bytes.size() < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 251));
    flash.Write(p.cfAddress, bytes.data(), bytes.size());
  }
  // The segment after the configuration area marks its end.
  const std::uint64_t after = std::uint64_t{p.cfAddress} + p.cfCapacity;
  // `after` is summed in 64 bits, so address plus capacity cannot wrap before Contains checks it;
  // it is narrowed to 32 bits only once the flash is known to contain it.
  if (flash.Contains(after, kSegmentHeaderSize)) {
    std::vector<std::uint8_t> header = BuildSegmentHeader("DB", "01.00", 0, kInitialDate, kInitialTime);
    header[kSegmentValidMark] = 0x00;
    flash.Write(static_cast<std::uint32_t>(after), header.data(), header.size());
  }
}

// A running boot loader is restarted so that its frame mode and UART follow the new link; a
// running application is left as it is.
void CRemote::SetLink(RemoteLink link) {
  std::lock_guard lock(m_mutex);
  m_link = link;
  if (m_program == &m_bootLoader) m_bootLoader.Start(platform::TickCount(), FrameModeOf(m_link), BootUart());
}

CLineSettings CRemote::BootUart() const {
  // The profile's boot rate wins when non-zero; otherwise 57600 for the HID link and 115200 for
  // the others. Framing is always 8 data bits, odd parity, 1 stop bit.
  const std::uint32_t baud = m_state.profile.boot.baud != 0 ? m_state.profile.boot.baud
                             : m_link == RemoteLink::kHid   ? 57600
                                                            : 115200;
  return CLineSettings::Make(static_cast<int>(baud), 8, CLineSettings::Parity::kOdd, 1);
}

void CRemote::HostOpened(const CLineSettings& host) {
  {
    std::lock_guard lock(m_mutex);
    m_state.hostOpen = true;
    m_state.hostSettings = host;
    ++m_state.hostOpenCount;
    if (Tracing()) Trace("line: host opened, " + host.ToString());
    // Everything saved for the opening goes out no earlier than 100 ms after it, so the host has
    // time to apply its settings. Entries with their own earliest tick are pushed at LaterTick of
    // that tick and this one.
    const std::uint32_t due = platform::TickCount() + kOnOpenDelayMs;
    for (ForHost& text : m_onOpen) {
      m_output.Push(text.hasEarliest ? LaterTick(due, text.earliest) : due, std::move(text.bytes), true);
    }
    m_onOpen.clear();
  }
  // Notified only after the lock is released, so waiters in WaitFor can take m_mutex at once.
  m_changed.notify_all();
}

void CRemote::HostClosed() {
  {
    std::lock_guard lock(m_mutex);
    m_state.hostOpen = false;
    if (Tracing()) Trace("line: host closed");
    // What was meant for the host and has not gone out waits for the next opening.
    for (auto& [due, bytes] : m_output.TakeBackForHost()) m_onOpen.push_back({std::move(bytes), due, true});
  }
  m_changed.notify_all();
}

void CRemote::HostSettings(const CLineSettings& host) {
  {
    std::lock_guard lock(m_mutex);
    // Unchanged settings return without notifying anyone.
    if (m_state.hostSettings == host) return;
    m_state.hostSettings = host;
    if (Tracing()) Trace("line: host set " + host.ToString());
  }
  m_changed.notify_all();
}

void CRemote::Receive(const std::uint8_t* data, std::size_t size, const CLineSettings& host) {
  // Empty input changes nothing: no tick, no record, no notification.
  if (size == 0) return;
  {
    std::lock_guard lock(m_mutex);
    const std::uint32_t now = platform::TickCount();
    m_state.hostSettings = host;
    // Time-outs that fell due before these bytes came are run first: a code
    // byte that comes too late must not complete the code.
    m_program->Tick(now);
    // A switch that fell due is applied before the bytes, so they reach the program running by
    // then.
    ApplyPendingSwitch(now);
    if (Understood(host)) {
      std::string heard(reinterpret_cast<const char*>(data), size);
      const CBehaviour& b = m_state.profile.behaviour;
      // heardCount runs across every call, so the noise pattern continues from one read to the
      // next.
      if (const std::uint64_t touched =
              AddNoise(heard, m_state.heardCount, b.dropHeardEvery, b.corruptHeardEvery)) {
        m_state.noiseBytes += touched;
        if (Tracing()) Trace("line: noise touched " + std::to_string(touched) + " of the host's bytes");
      }
      if (Tracing()) {
        // The boot loader describes its frames itself.
        Trace(m_program == &m_firmware ? "host> " + Printable(heard)
                                       : "host> " + std::to_string(heard.size()) + " bytes");
      }
      // The record holds the bytes after noise, which are exactly what the program gets; if noise
      // dropped all of them, the program is not called.
      m_state.heard.Append(heard);
      if (!heard.empty())
        m_program->Receive(reinterpret_cast<const std::uint8_t*>(heard.data()), heard.size(), now);
    } else {
      if (Tracing()) {
        Trace("host> " + std::to_string(size) + " bytes at " + host.ToString() +
              " not understood (listening at " + m_program->UartSettings().ToString() + ")");
      }
      // Bytes at the wrong settings are counted and reported to the program as a line error; they
      // never enter the heard record.
      m_state.lineErrorBytes += size;
      m_program->LineError(now);
    }
    // A second tick and switch check apply what these bytes set off with a due time of now, such
    // as a requested switch, before the transport looks again.
    m_program->Tick(now);
    ApplyPendingSwitch(now);
  }
  m_changed.notify_all();
}

std::string CRemote::Poll(const CLineSettings& host) {
  std::string out;
  // Joining the pieces loses their boundaries; PollPieces keeps them, one per reply line or boot
  // loader answer.
  for (std::string& piece : PollPieces(host)) out += piece;
  return out;
}

std::vector<std::string> CRemote::PollPieces(const CLineSettings& host) {
  std::vector<std::string> out;
  {
    std::lock_guard lock(m_mutex);
    // The notification follows even when nothing was taken, because ticking alone may have changed
    // the state.
    out = TakeDue(host);
  }
  // A timer may have changed the records (a code given up, say).
  m_changed.notify_all();
  return out;
}

std::vector<std::string> CRemote::TakeDue(const CLineSettings& host) {
  const std::uint32_t now = platform::TickCount();
  m_program->Tick(now);
  ApplyPendingSwitch(now);
  // Pieces are taken only after the tick, so output that a timer produced just now goes out in
  // this call.
  std::vector<std::string> pieces = m_output.TakeDuePieces(now);
  const bool application = m_program == &m_firmware;
  const auto shown = [&](const std::string& out) {
    return application ? Printable(out) : std::to_string(out.size()) + " bytes";
  };
  for (std::string& out : pieces) {
    // The pieces are returned in all three cases: a closed line only counts them as lost, and
    // wrong settings garble each byte with Garble.
    if (!m_state.hostOpen) {
      m_state.lostBytes += out.size();
      if (Tracing()) Trace("remote> " + shown(out) + " (lost: the line is closed)");
    } else if (!Understood(host)) {
      if (Tracing()) Trace("remote> " + shown(out) + " (garbled: host at " + host.ToString() + ")");
      m_state.garbledBytes += out.size();
      for (char& c : out) c = static_cast<char>(Garble(static_cast<unsigned char>(c)));
    } else if (Tracing()) {
      Trace("remote> " + shown(out));
    }
    const CBehaviour& b = m_state.profile.behaviour;
    // Noise also applies to lost and garbled pieces, so sentCount advances over every byte the
    // remote sends.
    if (const std::uint64_t touched = AddNoise(out, m_state.sentCount, b.dropSentEvery, b.corruptSentEvery)) {
      m_state.noiseBytes += touched;
      if (Tracing()) Trace("line: noise touched " + std::to_string(touched) + " of the remote's bytes");
    }
  }
  // A switch that waited for these pieces to leave happens now.
  ApplyPendingSwitch(now);
  return pieces;
}

void CRemote::ApplyPendingSwitch(std::uint32_t now) {
  // A due switch also waits until m_output is empty, so queued bytes leave before the program
  // changes. This is why TakeDue checks again after taking pieces.
  if (!m_state.pendingSwitch || !TickReached(now, m_state.pendingSwitch->at) || !m_output.Empty()) return;
  const CPendingSwitch::Kind kind = m_state.pendingSwitch->kind;
  const Parking parking = m_state.pendingSwitch->parking;
  // Cleared before acting, because Restart may set a new pending switch.
  m_state.pendingSwitch.reset();
  if (kind == CPendingSwitch::Kind::kEnterBootLoader) {
    StartBootLoader(now, parking);
  } else {
    Restart(now);
  }
}

void CRemote::StartBootLoader(std::uint32_t now, Parking parking) {
  // What the application had queued goes with it.
  m_output.Clear();
  m_onOpen.clear();
  m_state.pendingSwitch.reset();
  // Parked reports this value; only the boot loader's start sets it, and Restart clears it.
  m_state.parking = parking;
  m_bootLoader.Start(now, FrameModeOf(m_link), BootUart());
  m_program = &m_bootLoader;
  m_state.program = RemoteProgram::kBootLoader;
  ++m_state.programStarts;
  if (Tracing()) {
    Trace(std::string("remote: the boot loader starts") +
          (parking == Parking::kDownload ? ", parked for a download"
           : parking == Parking::kUpload ? ", parked for an upload"
                                         : "") +
          ", at " + BootUart().ToString());
  }
}

// The restart drops queued output, resets the application and runs the validity check. The report
// is kStartedOk only when the firmware holds and startupNok is off, and it is due startupMs after
// now.
void CRemote::Restart(std::uint32_t now) {
  m_output.Clear();
  m_onOpen.clear();
  m_firmware.Reset();
  m_program = &m_firmware;
  m_state.program = RemoteProgram::kApplication;
  m_state.parking = Parking::kNone;
  ++m_state.programStarts;
  // The boot loader's check before it lets the application run.
  const bool valid = qor::sim::FirmwareHolds(m_state);
  const std::string report = valid && !m_state.profile.behaviour.startupNok ? kStartedOk : kStartedNok;
  m_state.startupReports.push_back(report);
  const std::uint32_t due = now + m_state.profile.boot.startupMs;
  if (Tracing()) {
    Trace(std::string("remote: restarts, ") + (valid ? "the firmware holds" : "the firmware does not hold") +
          "; the application reports " + report);
  }
  if (valid) {
    // Through SendToHost, the report waits in m_onOpen while the host has the line closed.
    SendToHost(report + "\n\r", due);
  } else {
    // Nothing valid to run: the report goes to whoever listens then, and the
    // boot loader takes over again.
    m_output.Push(due, report + "\n\r");
    // Because a switch waits for an empty queue, the boot loader takes over only once this report
    // has been taken. A closed line counts the report as lost.
    m_state.pendingSwitch = CPendingSwitch{CPendingSwitch::Kind::kEnterBootLoader, due};
  }
}

void CRemote::SendToHost(const std::string& bytes, std::uint32_t earliest) {
  if (m_state.hostOpen) {
    m_output.Push(earliest, bytes, true);
  } else {
    m_onOpen.push_back({bytes, earliest, true});
  }
}

// Returns the smallest of `cap` and the distances to the next output, the program's next timer and
// a pending switch; anything already due gives 0. Example: now 1000, output due at 1250, no timer,
// cap 1000 gives 250.
std::uint32_t CRemote::MsUntilNextEvent(std::uint32_t cap) const {
  std::lock_guard lock(m_mutex);
  const std::uint32_t now = platform::TickCount();
  std::uint32_t wait = cap;
  const auto consider = [&](std::optional<std::uint32_t> tick) {
    if (!tick) return;
    const std::uint32_t until = TickReached(now, *tick) ? 0 : *tick - now;
    wait = std::min(wait, until);
  };
  consider(m_output.NextDue());
  consider(m_program->NextTimer());
  if (m_state.pendingSwitch) consider(m_state.pendingSwitch->at);
  return wait;
}

bool CRemote::Understood(const CLineSettings& host) const {
  // The driver's pipes carry bytes without a UART: whatever runs understands
  // them, also when the program changed since the transport looked.
  return m_link == RemoteLink::kPipe || host == m_program->UartSettings();
}

CLineSettings CRemote::UartSettings() const {
  std::lock_guard lock(m_mutex);
  return m_program->UartSettings();
}

RemoteProgram CRemote::Program() const {
  std::lock_guard lock(m_mutex);
  return m_state.program;
}

int CRemote::ProgramStarts() const {
  std::lock_guard lock(m_mutex);
  return m_state.programStarts;
}

bool CRemote::DisconnectRequested() const {
  std::lock_guard lock(m_mutex);
  return m_state.disconnectRequested;
}

void CRemote::SetWakeListener(std::function<void()> listener) {
  // Taking the listener's own lock means no call to an old listener is still
  // running once this returns.
  std::lock_guard lock(m_wakeMutex);
  m_wake = std::move(listener);
}

CRemoteProfile CRemote::Profile() const {
  std::lock_guard lock(m_mutex);
  return m_state.profile;
}

void CRemote::SetProfile(const CRemoteProfile& profile) {
  {
    std::lock_guard lock(m_mutex);
    // Moving the firmware's borders does not change the firmware: a valid one stays valid.
    const bool keepValid =
        FirmwareRanges(profile, m_state.flash) != FirmwareRanges(m_state.profile, m_state.flash) &&
        qor::sim::FirmwareHolds(m_state);
    m_state.profile = profile;
    if (keepValid) RecordValidation(m_state);
    m_state.heard.SetLimit(profile.heardRecord);
    m_bootLoader.BehaviourChanged();
  }
  // Wake runs outside m_mutex, so a listener that calls back into CRemote does not find the mutex
  // already held by its own thread.
  Wake();
}

CBehaviour CRemote::Behaviour() const {
  std::lock_guard lock(m_mutex);
  return m_state.profile.behaviour;
}

void CRemote::SetBehaviour(const CBehaviour& behaviour) {
  {
    std::lock_guard lock(m_mutex);
    m_state.profile.behaviour = behaviour;
    m_bootLoader.BehaviourChanged();
  }
  Wake();
}

void CRemote::PressReset() {
  {
    std::lock_guard lock(m_mutex);
    // A reset always starts an unparked boot loader and drops the application's queued and
    // held-back output.
    StartBootLoader(platform::TickCount(), Parking::kNone);
  }
  Wake();
}

void CRemote::Inject(const std::string& bytes) {
  {
    std::lock_guard lock(m_mutex);
    // Injected bytes are due at once and go through the usual checks in TakeDue.
    m_output.Push(platform::TickCount(), bytes);
  }
  Wake();
}

void CRemote::InjectOnHostOpen(const std::string& bytes) {
  std::lock_guard lock(m_mutex);
  // Earliest 0 without hasEarliest, so HostOpened sends these bytes after the opening delay only.
  // There is no Wake, since nothing is due before an opening.
  m_onOpen.push_back({bytes, 0, false});
}

std::vector<std::uint8_t> CRemote::ReadFlash(std::uint32_t address, std::size_t length) const {
  std::lock_guard lock(m_mutex);
  return m_state.flash.Read(address, length);
}

void CRemote::WriteFlash(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(m_mutex);
  m_state.flash.Write(address, bytes.data(), bytes.size());
}

std::string CRemote::SaveFlash(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  // An empty path falls back to the profile's flash file; with neither set, an error text is
  // returned.
  const std::string& target = path.empty() ? m_state.profile.boot.flashFile : path;
  if (target.empty()) return "no file to save the flash to (set flash_file)";
  return m_state.flash.SaveFile(target);
}

std::string CRemote::FlashFileError() const {
  std::lock_guard lock(m_mutex);
  return m_flashFileError;
}

bool CRemote::ProgramValid() const {
  return Inspect([](const CRemoteState& s) { return s.programValid; });
}

bool CRemote::FirmwareHolds() const {
  return Inspect([](const CRemoteState& s) { return qor::sim::FirmwareHolds(s); });
}

bool CRemote::Parked() const {
  return Inspect([](const CRemoteState& s) { return s.parking != Parking::kNone; });
}

bool CRemote::WaitFor(const std::function<bool(const CRemoteState&)>& condition,
                      std::uint32_t timeoutMs) const {
  std::unique_lock lock(m_mutex);
  // The condition is checked under m_mutex at each notification; the result is false when the
  // deadline passes with the condition still false.
  return m_changed.wait_until(lock, platform::DeadlineAfter(timeoutMs), [&] { return condition(m_state); });
}

std::vector<std::string> CRemote::Commands() const {
  return Inspect([](const CRemoteState& s) { return s.commands; });
}

std::vector<CIrCode> CRemote::IrCodes() const {
  return Inspect([](const CRemoteState& s) { return s.irCodes; });
}

int CRemote::StopCount() const {
  return Inspect([](const CRemoteState& s) { return s.stopCount; });
}

std::vector<std::uint8_t> CRemote::HeardBytes() const {
  return Inspect([](const CRemoteState& s) { return s.heard.Bytes(); });
}

std::uint64_t CRemote::LineErrorBytes() const {
  return Inspect([](const CRemoteState& s) { return s.lineErrorBytes; });
}

CLineSettings CRemote::HostLineSettings() const {
  return Inspect([](const CRemoteState& s) { return s.hostSettings; });
}

bool CRemote::HostIsOpen() const {
  return Inspect([](const CRemoteState& s) { return s.hostOpen; });
}

std::vector<CHeardFrame> CRemote::BootFrames() const {
  return Inspect(
      [](const CRemoteState& s) { return std::vector<CHeardFrame>(s.frames.begin(), s.frames.end()); });
}

void CRemote::ClearRecords() {
  std::lock_guard lock(m_mutex);
  m_state.ClearRecords();
}

void CRemote::SetTrace(std::function<void(const std::string&)> trace) {
  std::lock_guard lock(m_mutex);
  m_trace = std::move(trace);
  // The boot loader's lines go the same way, built only while there is a sink.
  if (m_trace) {
    m_bootLoader.SetTrace([this](const std::string& line) { Trace(line); });
  } else {
    m_bootLoader.SetTrace(nullptr);
  }
}

void CRemote::Trace(const std::string& line) const {
  if (m_trace) m_trace(line);
}

void CRemote::Wake() {
  {
    std::lock_guard lock(m_wakeMutex);
    // The listener is called under m_wakeMutex, so SetWakeListener waits for a call that is
    // already running.
    if (m_wake) m_wake();
  }
  m_changed.notify_all();
}

}  // namespace qor::sim
