#include "CAppFirmware.h"

#include <algorithm>
#include <cctype>

#include "SegmentHeaders.h"

namespace qor::sim {

namespace {

constexpr char kLineEnd[] = "\n\r";

// Commands whose answer the host reads as exactly three bytes.
bool IsAcknowledged(const std::string& word) {
  return word == "TRIR" || word == "STTR" || word == "LEAR" || word == "BOOT" || word == "ULCF" ||
         word == "DLCF" || word == "GVCF";
}

// A decimal field of TRIR: digits only, no sign, no blanks, at most `max`.
bool ParseField(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= max;
}

}  // namespace

CAppFirmware::CAppFirmware(CRemoteState& state, COutputQueue& output) : m_state(state), m_output(output) {}

void CAppFirmware::Reset() {
  m_mode = Mode::kCommand;
  m_line.clear();
  m_lineTooLong = false;
  m_lineEnd = 0;
  m_code = CIrCode{};
  m_learning = false;
  m_learntWaitsForAck = false;
  m_parkBusyGiven = 0;
}

CLineSettings CAppFirmware::UartSettings() const {
  return CLineSettings::Make(19200, 8, CLineSettings::Parity::kNone, 1);
}

void CAppFirmware::Receive(const std::uint8_t* data, std::size_t size, std::uint32_t now) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    const char lineEnd = m_lineEnd;
    m_lineEnd = 0;
    if ((lineEnd == '\r' && c == '\n') || (lineEnd == '\n' && c == '\r')) continue;

    if (m_mode == Mode::kIrCode) {
      m_code.data.push_back(data[i]);
      m_lastCodeByteTick = now;
      if (m_code.data.size() == m_code.length) EndIrCode(true, now);
      continue;
    }
    if (c == '\r' || c == '\n') {
      m_lineEnd = c;
      std::string line;
      line.swap(m_line);
      const bool tooLong = m_lineTooLong;
      m_lineTooLong = false;
      if (tooLong) {
        // Nothing of an overlong line can be trusted; the remote says so.
        m_state.commands.push_back(line);
        if (!m_state.profile.behaviour.silent) Send(std::string("NAK") + kLineEnd, now);
      } else if (!line.empty()) {
        OnLine(line, now);
      }
      continue;
    }
    if (m_line.size() < kMaxLine) {
      m_line += c;
    } else {
      m_lineTooLong = true;
    }
  }
}

void CAppFirmware::LineError(std::uint32_t) {
  // A character the UART could not frame spoils the line it belongs to.
  m_line.clear();
  m_lineTooLong = false;
  m_lineEnd = 0;
}

void CAppFirmware::Tick(std::uint32_t now) {
  if (m_mode == Mode::kIrCode && TickReached(now, m_lastCodeByteTick + m_state.profile.irByteTimeoutMs)) {
    EndIrCode(false, now);
  }
  if (m_learning && TickReached(now, m_learnDueTick)) {
    m_learning = false;
    const auto outcome = m_learnMode == 'B' ? m_state.profile.learnB : m_state.profile.learnA;
    if (outcome == CRemoteProfile::LearnOutcome::kSuccess) {
      Send("SUCCESS" + std::string(1, m_state.profile.learnSeparator) +
               std::to_string(m_state.profile.learnCode.size()) + kLineEnd,
           now);
      m_learntWaitsForAck = true;
    } else {
      Send(std::string("FAILED") + kLineEnd, now);
    }
  }
}

std::optional<std::uint32_t> CAppFirmware::NextTimer() const {
  std::optional<std::uint32_t> next;
  const auto consider = [&](std::uint32_t tick) {
    if (!next || !TickReached(tick, *next)) next = tick;
  };
  if (m_mode == Mode::kIrCode) consider(m_lastCodeByteTick + m_state.profile.irByteTimeoutMs);
  if (m_learning) consider(m_learnDueTick);
  return next;
}

void CAppFirmware::OnLine(const std::string& line, std::uint32_t now) {
  m_state.commands.push_back(line);
  const std::string word = line.substr(0, line.find(' '));
  const CBehaviour& b = m_state.profile.behaviour;

  if (!b.disconnectOn.empty() && word == b.disconnectOn) {
    m_state.disconnectRequested = true;
    return;
  }
  if (b.silent) return;
  if (b.noWakeUp && line == "DUMMY") return;
  if (b.ignore.count(word) != 0) return;

  // A new command ends a learning in progress, and the learnt data is handed
  // out only to the command right after "SUCCESS".
  const bool learntWaitsForAck = m_learntWaitsForAck;
  m_learning = false;
  m_learntWaitsForAck = false;

  if (b.echo) Send(line + kLineEnd, now);
  if (b.nakAll || b.refuse.count(word) != 0) {
    Refuse(word, now);
    return;
  }
  if (line == "ACK" && learntWaitsForAck) {
    const auto& code = m_state.profile.learnCode;
    Send(std::string(code.begin(), code.end()), now);
    return;
  }
  Execute(line, word, now);
}

void CAppFirmware::Execute(const std::string& line, const std::string& word, std::uint32_t now) {
  const CRemoteProfile& p = m_state.profile;
  if (line == "GPID") {
    Send("PID: " + p.product + kLineEnd, now);
  } else if (line == "GBOV") {
    Send("BOV: Boot " + p.bootVersion + kLineEnd, now);
  } else if (line == "GAPV") {
    Send("APV: " + ApplicationVersion() + kLineEnd, now);
  } else if (line == "GCFI") {
    // Line by line: over USB each line is a transfer of its own.
    for (const std::string& line : ConfigurationLines()) Send(line, now);
  } else if (line == "GBLV") {
    Send("ACK " + std::to_string(p.battery) + kLineEnd, now);
  } else if (word == "TRIR") {
    StartIrCode(line, now);
  } else if (line == "STTR") {
    // The first acknowledgement takes the command, the second reports the
    // transmitter stopped; the host reads both.
    ++m_state.stopCount;
    Send("ACK", now);
    Send("ACK", now);
  } else if (word == "LEAR") {
    StartLearning(line, now);
  } else if (line == "BOOT" || line == "DLCF" || line == "ULCF") {
    // "DLCF" is the erase and reset for a configuration download: the host
    // programs the configuration area without clearing it, so the remote
    // erases it before it hands over.
    if (line == "DLCF" && m_state.flash.Contains(p.cfAddress, p.cfCapacity)) {
      m_state.flash.EraseSectors(p.cfAddress, p.cfCapacity);
    }
    // The boot loader takes the line once the acknowledgement has left.
    const std::uint32_t sent = Send("ACK", now);
    m_state.pendingSwitch = CPendingSwitch{CPendingSwitch::Kind::kEnterBootLoader, sent, Parking::kNone};
  } else if (p.gvcf && line == "GVCF") {
    // The acknowledgement, then line by line: over USB each is a transfer of its own.
    Send("ACK", now);
    for (const std::string& line : ConfigurationSpaceLines()) Send(line, now);
  } else if (p.gvcf && (line == "PARK DN" || line == "PARK UP")) {
    Park(line == "PARK DN" ? Parking::kDownload : Parking::kUpload, now);
  } else {
    // Older firmware knows no GVCF and no PARK, and nothing knows anything else.
    Refuse(word, now);
  }
}

void CAppFirmware::StartIrCode(const std::string& line, std::uint32_t now) {
  // Exactly "TRIR p1 p2 p3 length": single blanks, decimal numbers.
  std::string fields[4];
  std::size_t count = 0;
  std::size_t pos = 4;
  bool wellFormed = true;
  while (pos < line.size() && wellFormed) {
    if (line[pos] != ' ' || count == 4) {
      wellFormed = false;
      break;
    }
    const std::size_t end = line.find(' ', pos + 1);
    fields[count++] = line.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
    pos = end == std::string::npos ? line.size() : end;
  }
  std::uint64_t v[4] = {};
  const std::uint64_t max[4] = {255, 255, UINT32_MAX, m_state.profile.irMaxLength};
  wellFormed = wellFormed && count == 4;
  for (std::size_t i = 0; i < 4 && wellFormed; ++i) wellFormed = ParseField(fields[i], max[i], v[i]);
  if (!wellFormed) {
    Refuse("TRIR", now);
    return;
  }
  m_code = CIrCode{};
  m_code.p1 = static_cast<unsigned>(v[0]);
  m_code.p2 = static_cast<unsigned>(v[1]);
  m_code.p3 = static_cast<std::uint32_t>(v[2]);
  m_code.length = static_cast<std::uint32_t>(v[3]);
  const std::uint32_t acknowledged = Send("ACK", now);
  if (m_code.length == 0) {
    m_code.complete = true;
    m_state.irCodes.push_back(m_code);
    Send("ACK", now);
    return;
  }
  // The host sends the code once it has the acknowledgement: the wait for
  // the first byte starts when that goes out, however late.
  m_mode = Mode::kIrCode;
  m_lastCodeByteTick = acknowledged;
}

void CAppFirmware::EndIrCode(bool complete, std::uint32_t now) {
  m_mode = Mode::kCommand;
  m_code.complete = complete;
  m_state.irCodes.push_back(m_code);
  m_code = CIrCode{};
  Send(complete ? "ACK" : "NAK", now);
}

void CAppFirmware::StartLearning(const std::string& line, std::uint32_t now) {
  if (line != "LEAR A" && line != "LEAR B") {
    Refuse("LEAR", now);
    return;
  }
  Send("ACK", now);
  m_learnMode = line[5];
  const auto outcome = m_learnMode == 'B' ? m_state.profile.learnB : m_state.profile.learnA;
  if (outcome == CRemoteProfile::LearnOutcome::kNone) return;  // the remote keeps listening for ever
  const int polls = m_state.profile.learnEmptyPolls;
  m_learning = true;
  m_learnDueTick = now + (polls == 0 ? 0 : static_cast<std::uint32_t>(polls) * kHostReadMs + kHostReadMs / 2);
}

std::vector<std::string> CAppFirmware::ConfigurationLines() const {
  const CRemoteProfile& p = m_state.profile;
  const std::string lines[11] = {
      "Product: " + p.product,
      "Serial: " + p.serial,
      "Hardware: " + p.hardware,
      "Boot: " + p.bootVersion,
      "Application: " + ApplicationVersion(),
      "Language: " + p.language,
      "Display: " + p.display,
      "Flash: " + std::to_string(m_state.flash.Size()),
      "Capacity: " + std::to_string(p.cfCapacity),
      "Address: " + std::to_string(p.cfAddress),
      "LastUsed: " + std::to_string(LastUsedConfigurationByte()),
  };
  std::vector<std::string> text;
  for (int i = 0; i < std::clamp(p.cfiLines, 0, 11); ++i) text.push_back(lines[i] + kLineEnd);
  return text;
}

void CAppFirmware::Park(Parking parking, std::uint32_t now) {
  if (m_parkBusyGiven < m_state.profile.behaviour.parkBusy) {
    ++m_parkBusyGiven;
    Send(std::string("BUSY") + kLineEnd, now);
    return;
  }
  m_parkBusyGiven = 0;
  const std::uint32_t sent = Send("ACK", now);
  m_state.pendingSwitch = CPendingSwitch{CPendingSwitch::Kind::kEnterBootLoader, sent, parking};
}

std::vector<std::string> CAppFirmware::ConfigurationSpaceLines() const {
  const CRemoteProfile& p = m_state.profile;
  const std::uint64_t end = std::uint64_t{p.cfAddress} + p.cfCapacity;
  std::vector<std::string> lines;
  if (p.Layout() == CRemoteProfile::GvcfLayout::kPellam) {
    // 0 where the configuration is written, 1 its bytes in use (what an
    // upload reads; 0 for an empty area: a download then clears the
    // capacity), 2 the capacity a file must stay below.
    lines = {"Start: " + std::to_string(p.cfAddress), "Used: " + std::to_string(UsedLength(p.cfAddress, end)),
             "Capacity: " + std::to_string(p.cfCapacity)};
  } else {
    // 0 the space's start (a download clears from there and puts the
    // backup there), 1 where the configuration is now: its segment "CF" in
    // the space, else the area's start, 2 its bytes in use from there (what
    // an upload reads), 3 the size from 1 to the area's end.
    const auto [spaceStart, spaceEnd] = p.ConfigurationSpace();
    std::uint32_t at = p.cfAddress;
    if (const auto cf = FindSegment(m_state.flash, "CF", static_cast<std::uint32_t>(spaceStart), spaceEnd))
      at = *cf;
    const std::uint64_t size = end > at ? end - at : 0;
    lines = {"Start: " + std::to_string(spaceStart), "Address: " + std::to_string(at),
             "Used: " + std::to_string(UsedLength(at, end)), "Size: " + std::to_string(size)};
  }
  for (std::string& line : lines) line += kLineEnd;
  return lines;
}

std::uint32_t CAppFirmware::UsedLength(std::uint32_t from, std::uint64_t end) const {
  const CFlashMemory& flash = m_state.flash;
  if (end <= from) return 0;
  if (from >= flash.End() || end <= flash.Base()) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{m_state.profile.cfLastUsed} + 1, end - from));
  }
  const auto last = flash.LastNotBlank(from, end - from);
  return last ? *last - from + 1 : 0;
}

std::uint32_t CAppFirmware::LastUsedConfigurationByte() const {
  const CRemoteProfile& p = m_state.profile;
  const CFlashMemory& flash = m_state.flash;
  const std::uint64_t end = std::uint64_t{p.cfAddress} + p.cfCapacity;
  if (p.cfCapacity == 0 || p.cfAddress >= flash.End() || end <= flash.Base()) return p.cfLastUsed;
  // A blank area has nothing in use: 0, as for an area of one byte.
  const auto last = flash.LastNotBlank(p.cfAddress, p.cfCapacity);
  return last ? *last - p.cfAddress : 0;
}

std::string CAppFirmware::ApplicationVersion() const {
  const CRemoteProfile& p = m_state.profile;
  if (!p.appVersionAt) return p.appVersion;
  constexpr std::uint64_t kLongest = 40;
  std::string text;
  // Printable bytes up to the first other one (a NUL, blank flash) or the flash's end.
  for (std::uint64_t a = *p.appVersionAt; a < *p.appVersionAt + kLongest && a < m_state.flash.End(); ++a) {
    const std::uint8_t byte = m_state.flash.ByteAt(static_cast<std::uint32_t>(a));
    if (byte < 0x20 || byte > 0x7E) break;
    text.push_back(static_cast<char>(byte));
  }
  return text.empty() ? p.appVersion : text;
}

void CAppFirmware::Refuse(const std::string& word, std::uint32_t now) {
  Send(IsAcknowledged(word) ? std::string("NAK") : std::string("NAK") + kLineEnd, now);
}

std::uint32_t CAppFirmware::Send(const std::string& bytes, std::uint32_t now) {
  const CBehaviour& b = m_state.profile.behaviour;
  const std::uint32_t due = now + b.replyDelayMs;
  if (b.splitPauseMs == 0 || bytes.size() < 2) return m_output.Push(due, bytes);
  const std::size_t pieces = std::min<std::size_t>(static_cast<std::size_t>(b.splitPieces), bytes.size());
  std::size_t start = 0;
  std::uint32_t last = due;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t end = bytes.size() * (i + 1) / pieces;
    last =
        m_output.Push(due + static_cast<std::uint32_t>(i) * b.splitPauseMs, bytes.substr(start, end - start));
    start = end;
  }
  return last;
}

}  // namespace qor::sim
