// Everything the remote is and has heard: its profile and the records a test
// reads back. A plain record; CRemote guards it with its lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

class CRemoteState {
 public:
  explicit CRemoteState(CRemoteProfile profile) : profile(std::move(profile)) {}

  CRemoteProfile profile;

  // Records.
  std::vector<std::string> commands;     // every non-empty command line heard, in order
  std::vector<CIrCode> irCodes;          // every code, complete or given up
  int stopCount = 0;                     // acknowledged "STTR" commands
  std::vector<std::uint8_t> heardBytes;  // every byte understood, as it came
  std::uint64_t lineErrorBytes = 0;      // bytes that came while the host's line format differed
  std::uint64_t garbledBytes = 0;        // bytes sent while the host's line format differed
  CLineSettings hostSettings;            // the host's line format as last seen
  bool hostOpen = false;                 // the host has the line open
  int hostOpenCount = 0;                 // times the host opened the line
  bool disconnectRequested = false;      // the remote has left the line
  std::uint64_t sentCount = 0;           // bytes the remote put on the line (before line noise)
  std::uint64_t heardCount = 0;          // bytes the host put on the line in the remote's format
  std::uint64_t noiseBytes = 0;          // bytes lost or changed by line noise, both ways

  void ClearRecords() {
    commands.clear();
    irCodes.clear();
    stopCount = 0;
    heardBytes.clear();
    lineErrorBytes = 0;
    garbledBytes = 0;
    noiseBytes = 0;
  }
};

}  // namespace qor::sim
