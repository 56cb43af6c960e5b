// How the boot loader misbehaves: frame-level faults on its answers and
// flash faults on the host's commands. Part of CBehaviour, so it can be set
// in a profile, on the command line or at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qor::sim {

class CBootFaults {
 public:
  bool silent = false;                // hears frames, answers none
  std::uint32_t dropAnswer = 0;       // the Nth answer is lost (0: none)
  std::uint32_t corruptAnswer = 0;    // the Nth answer has its last byte changed (0: none)
  std::uint32_t silentAfter = 0;      // after N answers no more (0: none): silent in the middle of a job
  std::uint32_t readFlip = 0;         // the Nth read answered has one bit changed under a valid check (0: none)
  std::uint32_t answerDelayMs = 0;    // every answer this late
  std::uint32_t identifyAfterMs = 0;  // no frame answered until this long after the boot loader started
  // Flash faults, each at one address (none by default).
  std::optional<std::uint32_t> failProgramAt;     // programming this byte fails (status 2)
  std::optional<std::uint32_t> illegalAddressAt;  // this address is illegal (status 1)
  std::optional<std::uint32_t> notBlankAt;        // this byte stays 0x00 after a clear
  bool checksumDiffers = false;                   // every checksum reply is off by one bit
  bool inflateFails = false;                      // compressed blocks received for programming do not inflate
  bool badReadBlock = false;                      // compressed blocks sent for reading are cut short

  // Sets one value by its profile key. Returns false when the key is not one
  // of this class's; `error` says why a value was refused.
  bool Set(const std::string& key, const std::string& value, std::string& error);
};

}  // namespace qor::sim
