// Who the remote is and how it is set up: identity, configuration area,
// battery, infrared behaviour, boot loader and flash, and misbehaviours. Filled from defaults, a
// profile file, command-line options or directly by a test.
//
// Profile file: one "key = value" per line; blank lines and lines starting
// with '#' are ignored; blanks around key and value are dropped. Keys are the
// ones listed by Keys(); a later line overrides an earlier one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CBehaviour.h"
#include "CBootProfile.h"

namespace qor::sim {

class CRemoteProfile {
 public:
  enum class LearnOutcome { kSuccess, kFailed, kNone };
  // The fields of the GVCF reply, as the two model classes of the pipe
  // remotes read them.
  enum class GvcfLayout { kPellam, kKetrin };

  // Identity, reported by GPID, GBOV, GAPV and GCFI.
  std::string product = "Pellam";
  std::string bootVersion = "2.10";
  std::string appVersion = "App. 1.2.3.4";
  // Where the application firmware keeps its own version text in the flash:
  // GAPV and GCFI line 5 report the printable text there (at most 40
  // characters) and appVersion only while none is there. So a firmware
  // written into the remote brings its version with it.
  std::optional<std::uint32_t> appVersionAt;
  std::string serial = "0000104217";
  std::string hardware = "Rev. C";
  std::string language = "English";
  std::string display = "240x320";
  std::uint32_t flashSize = 0x400000;  // the flash memory's size, GCFI line 7

  // Configuration area (GCFI fields 8, 9, 10) and how many GCFI lines go out.
  // The area lies in the flash: it starts with cfLastUsed + 1 bytes of a
  // configuration (a segment "CF"), and GCFI's LastUsed is read from the
  // flash (the profile's value only for an area outside the flash).
  std::uint32_t cfCapacity = 0x10000;
  std::uint32_t cfAddress = 0x200000;
  std::uint32_t cfLastUsed = 4095;
  int cfiLines = 11;
  // The configuration space: from cfSpaceStart (unset: cfAddress; a remote
  // of the Ketrin layout keeps the compressed backup of its configuration in
  // front of the area) to the area's end. Configuration transfers write
  // there; the rest of the program area is the firmware.
  std::optional<std::uint32_t> cfSpaceStart;

  // Newer firmware: knows "GVCF" and parks with "PARK DN"/"PARK UP".
  bool gvcf = false;
  std::optional<GvcfLayout> gvcfLayout;  // unset: by boot.deviceType (7 Ketrin, else Pellam)

  int battery = 85;

  // Infrared: sending and learning.
  std::uint32_t irByteTimeoutMs = 500;  // longest wait for the next code byte of TRIR
  std::uint32_t irMaxLength = 65535;    // longest code TRIR accepts
  LearnOutcome learnA = LearnOutcome::kSuccess;
  LearnOutcome learnB = LearnOutcome::kSuccess;
  std::vector<std::uint8_t> learnCode = {0x00, 0x26, 0x00, 0x6D, 0x00, 0x22, 0x00, 0x02,
                                         0x01, 0x58, 0x00, 0xAC, 0x00, 0x16, 0x00, 0x41};
  int learnEmptyPolls = 0;  // host polls that stay empty before the outcome
  char learnSeparator = ' ';

  CBootProfile boot;

  // How many of the last bytes heard the remote keeps for HeardBytes (0: none).
  std::uint32_t heardRecord = 65536;

  CBehaviour behaviour;

  // Where each key read from a file or given as an option got its value
  // last: the file's path, or the option ("--flash-size", "--set"). Keys set
  // in code or left at their defaults are absent. Checks of the whole
  // profile name the origin of the key at fault (FlashLayout.h).
  std::map<std::string, std::string> origins;

  struct Key {
    std::string name;
    std::string argument;  // empty for a yes/no key (a flag on the command line)
    std::string help;
  };
  // [start, end) of the configuration space (see cfSpaceStart).
  std::pair<std::uint64_t, std::uint64_t> ConfigurationSpace() const;
  GvcfLayout Layout() const;

  // Every key, in the order of the documentation.
  static const std::vector<Key>& Keys();

  // Sets one key. Returns an empty text, or what was wrong ("unknown key 'x'",
  // "battery: expected a number from 0 to 100, got 300").
  std::string Set(const std::string& key, const std::string& value);

  // Reads a profile file over the current values. Returns an empty text, or
  // the first problem as "<path>:<line>: <what>" ("<path>: <what>" for a
  // file that cannot be read).
  std::string LoadFile(const std::string& path);
  // The same for a text already in memory; `origin` names it in messages
  // and in `origins`.
  std::string LoadText(const std::string& text, const std::string& origin);
};

}  // namespace qor::sim
