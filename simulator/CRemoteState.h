// Everything the remote is and has heard: its profile, its flash memory, the
// program it runs and the records a test reads back. A plain record; CRemote
// guards it with its lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "CFlashMemory.h"
#include "CLineSettings.h"
#include "CRemoteProfile.h"

namespace qor::sim {

// One infrared code as the remote received it after "TRIR p1 p2 p3 length".
struct CIrCode {
  unsigned p1 = 0;
  unsigned p2 = 0;
  std::uint32_t p3 = 0;
  std::uint32_t length = 0;        // announced
  std::vector<std::uint8_t> data;  // arrived (shorter than `length` when incomplete)
  bool complete = false;           // false: the bytes stopped coming and the remote gave up

  bool operator==(const CIrCode&) const = default;
};

// One frame the boot loader heard from the host.
struct CHeardFrame {
  static constexpr std::size_t kHeadSize = 16;
  int command = 0;
  std::size_t length = 0;          // data bytes
  std::vector<std::uint8_t> head;  // the first data bytes, at most kHeadSize (addresses, identifiers)
};

// The programs that run on the remote's UART.
enum class RemoteProgram { kApplication, kBootLoader };

// What a hand-over to the boot loader was for: "BOOT", "DLCF", "ULCF" and the
// reset button start it plainly; an acknowledged "PARK DN" or "PARK UP" parks
// the application for a configuration download or upload.
enum class Parking { kNone, kDownload, kUpload };

// A change of program that a program asks for; the remote makes it at `at`
// (scaled ticks), once everything sent before it has left.
struct CPendingSwitch {
  enum class Kind {
    kEnterBootLoader,  // hand-over: the boot loader starts
    kRestart,          // the remote restarts: the application if its firmware holds
  };
  Kind kind = Kind::kRestart;
  std::uint32_t at = 0;
  Parking parking = Parking::kNone;  // of a hand-over
};

// The last bytes of a stream, at most `limit` of them.
class CByteRecord {
 public:
  void SetLimit(std::size_t limit) {
    m_limit = limit;
    Trim();
  }
  void Append(const std::string& bytes) {
    if (m_limit == 0) return;
    const std::size_t n = std::min(bytes.size(), m_limit);
    m_bytes.insert(m_bytes.end(), bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
    Trim();
  }
  std::vector<std::uint8_t> Bytes() const { return {m_bytes.begin(), m_bytes.end()}; }
  void Clear() { m_bytes.clear(); }

 private:
  void Trim() {
    if (m_bytes.size() > m_limit) {
      m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_bytes.size() - m_limit));
    }
  }
  std::size_t m_limit = 65536;
  std::deque<std::uint8_t> m_bytes;
};

class CRemoteState {
 public:
  // The record of frames heard keeps the most recent ones, this many at most.
  static constexpr std::size_t kFrameRecordLimit = 4096;

  explicit CRemoteState(CRemoteProfile profile)
      : profile(std::move(profile)),
        flash(this->profile.boot.flashBase, this->profile.flashSize, this->profile.boot.sectorSize),
        programValid(!this->profile.boot.programInvalid) {
    heard.SetLimit(this->profile.heardRecord);
  }

  CRemoteProfile profile;

  // The remote itself.
  CFlashMemory flash;
  // The boot loader's validation record (see ProgramArea.h): the validate
  // command came after the last programming or clearing of the firmware, whose
  // checksum was then `firmwareChecksum`.
  bool programValid;
  std::uint64_t firmwareChecksum = 0;
  RemoteProgram program = RemoteProgram::kApplication;
  Parking parking = Parking::kNone;  // what the running boot loader was started for
  std::optional<CPendingSwitch> pendingSwitch;
  int programStarts = 0;  // program switches so far (hand-overs and restarts)

  // Records.
  std::vector<std::string> commands;  // every non-empty command line heard, in order
  std::vector<CIrCode> irCodes;       // every code, complete or given up
  int stopCount = 0;                  // acknowledged "STTR" commands
  CByteRecord heard;                  // the last bytes understood, as they came (profile's heard_record)
  std::uint64_t lineErrorBytes = 0;   // bytes that came while the host's line format differed
  std::uint64_t garbledBytes = 0;     // bytes sent while the host's line format differed
  std::uint64_t lostBytes = 0;        // bytes sent while no host had the line open
  CLineSettings hostSettings;         // the host's line format as last seen
  bool hostOpen = false;              // the host has the line open
  int hostOpenCount = 0;              // times the host opened the line
  bool disconnectRequested = false;   // the remote has left the line
  std::uint64_t sentCount = 0;        // bytes the remote put on the line (before line noise)
  std::uint64_t heardCount = 0;       // bytes the host put on the line in the remote's format
  std::uint64_t noiseBytes = 0;       // bytes lost or changed by line noise, both ways
  std::vector<std::string> startupReports;  // start-up reports sent after restarts, in order

  // Boot loader records.
  std::deque<CHeardFrame> frames;                // the last frames heard (at most kFrameRecordLimit)
  std::array<std::uint64_t, 256> frameCounts{};  // frames heard, by command code
  std::uint64_t frameErrors = 0;                 // framing errors and stray bytes
  std::uint64_t answers = 0;                     // acknowledgements and reply frames decided on
  std::uint64_t answersLost = 0;                 // of them dropped by a fault

  void RecordFrame(int command, const std::vector<std::uint8_t>& data) {
    CHeardFrame f;
    f.command = command;
    f.length = data.size();
    f.head.assign(data.begin(),
                  data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), CHeardFrame::kHeadSize)));
    frames.push_back(std::move(f));
    if (frames.size() > kFrameRecordLimit) frames.pop_front();
    ++frameCounts[static_cast<std::uint8_t>(command)];
  }

  void ClearRecords() {
    commands.clear();
    irCodes.clear();
    stopCount = 0;
    heard.Clear();
    lineErrorBytes = 0;
    garbledBytes = 0;
    lostBytes = 0;
    noiseBytes = 0;
    startupReports.clear();
    frames.clear();
    frameCounts.fill(0);
    frameErrors = 0;
    answers = 0;
    answersLost = 0;
  }
};

}  // namespace qor::sim
