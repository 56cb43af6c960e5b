// How the remote misbehaves: every fault a test may want to switch on or off
// while the remote runs, in its application firmware and (in `boot`) in its
// boot loader.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "CBootFaults.h"

namespace qor::sim {

class CBehaviour {
 public:
  bool silent = false;             // hears everything, answers nothing
  bool noWakeUp = false;           // ignores the wake-up command "DUMMY" only
  bool nakAll = false;             // refuses every command
  bool echo = false;               // sends the command line back before the reply
  std::set<std::string> refuse;    // command words refused (first word of the line: "GPID", "TRIR")
  std::set<std::string> ignore;    // command words heard but never answered
  std::uint32_t replyDelayMs = 0;  // every reply starts this late
  std::uint32_t splitPauseMs = 0;  // 0: replies go out whole; else in pieces with this pause
  int splitPieces = 3;             // number of pieces of a split reply
  std::string disconnectOn;        // the remote vanishes from the line when it hears this command word
  // Line noise, counted over the bytes that cross the line in each direction
  // (0: none): every Nth byte the remote sends or hears is lost, or arrives
  // with its lowest bit flipped.
  std::uint32_t dropSentEvery = 0;
  std::uint32_t corruptSentEvery = 0;
  std::uint32_t dropHeardEvery = 0;
  std::uint32_t corruptHeardEvery = 0;
  // The application reports "Device Started - NOK" after a restart even when
  // its program is valid (a firmware that fails its own start-up checks).
  bool startupNok = false;
  // "PARK DN" and "PARK UP" are answered "BUSY" this many times before one is
  // acknowledged (counted again after each acknowledged parking).
  std::uint32_t parkBusy = 0;
  CBootFaults boot;

  // Sets one value by its profile key ("nak_all", "reply_delay", "boot_silent", ...). Returns
  // false when the key is not one of this class's; `error` says why a value
  // was refused (and stays empty when the key is simply unknown).
  bool Set(const std::string& key, const std::string& value, std::string& error);
};

}  // namespace qor::sim
