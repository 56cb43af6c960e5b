// Everything the remote is and has heard: its profile, its flash memory and
// the records a test reads back. A plain record; CRemote
// guards it with its lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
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
  explicit CRemoteState(CRemoteProfile profile)
      : profile(std::move(profile)),
        flash(this->profile.boot.flashBase, this->profile.flashSize, this->profile.boot.sectorSize) {
    heard.SetLimit(this->profile.heardRecord);
  }

  CRemoteProfile profile;

  // The remote itself.
  CFlashMemory flash;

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

  void ClearRecords() {
    commands.clear();
    irCodes.clear();
    stopCount = 0;
    heard.Clear();
    lineErrorBytes = 0;
    garbledBytes = 0;
    lostBytes = 0;
    noiseBytes = 0;
  }
};

}  // namespace qor::sim
