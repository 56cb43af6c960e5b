// The remote's application firmware: the line-oriented command interpreter.
//
// Commands arrive as text lines ended by CR or LF (the host sends CR LF; the
// line end right after a line's end byte, the other one of the pair, belongs
// to it). Reply lines end LF CR; acknowledgements are the three bytes "ACK"
// without a line end. Commands that the host answers with a 3-byte read are
// refused with the three bytes "NAK", all others with the line "NAK".
//
// The hand-over commands "BOOT", "DLCF" and "ULCF" are acknowledged, and once
// the acknowledgement has left the remote starts its boot loader on the same
// line. GCFI reads the flash's size and the last used byte of the
// configuration area from the flash.
//
// Newer firmware (the profile's gvcf) acknowledges "GVCF" and sends the lines
// that describe its configuration space, in the layout of its model class,
// read from the flash; it parks for a configuration transfer on "PARK DN" or
// "PARK UP": "BUSY" (behaviour park_busy times), then "ACK", and once that has
// left the boot loader takes the line, parked. Older firmware refuses "GVCF"
// with the three bytes "NAK" and knows no "PARK".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "COutputQueue.h"
#include "CRemoteState.h"
#include "CUartProgram.h"

namespace qor::sim {

class CAppFirmware : public CUartProgram {
 public:
  static constexpr std::size_t kMaxLine = 255;
  // The host reads each reply until 1000 ms pass without a byte; an outcome
  // due after n such empty reads comes half a read later still.
  static constexpr std::uint32_t kHostReadMs = 1000;

  CAppFirmware(CRemoteState& state, COutputQueue& output);

  CLineSettings UartSettings() const override;
  void Receive(const std::uint8_t* data, std::size_t size, std::uint32_t now) override;
  void LineError(std::uint32_t now) override;
  void Tick(std::uint32_t now) override;
  std::optional<std::uint32_t> NextTimer() const override;

  // The firmware starts afresh (after a restart): no line, code or learning in progress.
  void Reset();

 private:
  enum class Mode { kCommand, kIrCode };

  void OnLine(const std::string& line, std::uint32_t now);
  void Execute(const std::string& line, const std::string& word, std::uint32_t now);
  void StartIrCode(const std::string& line, std::uint32_t now);
  void StartLearning(const std::string& line, std::uint32_t now);
  void EndIrCode(bool complete, std::uint32_t now);
  std::vector<std::string> ConfigurationLines() const;
  std::vector<std::string> ConfigurationSpaceLines() const;
  void Park(Parking parking, std::uint32_t now);
  std::uint32_t LastUsedConfigurationByte() const;
  // The version GAPV and GCFI report: the firmware's own text in the flash
  // (profile's app_version_at), else the profile's app_version.
  std::string ApplicationVersion() const;
  // Bytes in use from `from` to the last byte before `end` that is not blank
  // (0 when all are blank); the profile's cf_last_used + 1 outside the flash.
  std::uint32_t UsedLength(std::uint32_t from, std::uint64_t end) const;
  void Refuse(const std::string& word, std::uint32_t now);
  // Queues a reply, shaped by the misbehaviours in force (delay, pieces).
  // Returns the tick its last piece goes out at.
  std::uint32_t Send(const std::string& bytes, std::uint32_t now);

  CRemoteState& m_state;
  COutputQueue& m_output;

  Mode m_mode = Mode::kCommand;
  std::string m_line;
  bool m_lineTooLong = false;
  char m_lineEnd = 0;  // the end byte of the line just taken; its partner is swallowed

  CIrCode m_code;
  std::uint32_t m_lastCodeByteTick = 0;

  bool m_learning = false;
  char m_learnMode = 'A';
  std::uint32_t m_learnDueTick = 0;
  bool m_learntWaitsForAck = false;

  std::uint32_t m_parkBusyGiven = 0;  // "BUSY" answers since the last acknowledged parking
};

}  // namespace qor::sim
