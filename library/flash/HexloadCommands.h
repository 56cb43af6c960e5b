// The boot loader's commands in one table: the code of each, its name, and
// the waits that belong to it. The frame protocol takes a command's
// time-outs from here and the job procedures their waits after an
// acknowledgement, so that what one command may take is stated once.
#pragma once

#include "library/flash/HexloadTypes.h"

// The command codes. 6, 7, 15 and 16 are channels of the protocol that this
// library never sends.
enum HexloadCommand : int {
  HEXLOAD_CMD_IDENTIFY = 0,
  HEXLOAD_CMD_CLEAR = 1,
  HEXLOAD_CMD_PROGRAM = 2,
  HEXLOAD_CMD_VALIDATE = 3,
  HEXLOAD_CMD_BLANK_CHECK = 4,  // sent by the boot loader only, while it clears
  HEXLOAD_CMD_CHECKSUM = 5,
  HEXLOAD_CMD_READ = 8,
  HEXLOAD_CMD_PROGRAM_PARAMETERS = 9,
  HEXLOAD_CMD_END_OF_BLOCK = 10,
  HEXLOAD_CMD_READ_PARAMETERS = 11,
  HEXLOAD_CMD_READ_BLOCK = 12,
  HEXLOAD_CMD_FETCH_BLOCK_PART = 13,
  HEXLOAD_CMD_CLEAR_CHUNK = 14,
  HEXLOAD_CMD_FIND_SEGMENT = 17,
  HEXLOAD_CMD_FIND_SEGMENT_AFTER = 18,
  HEXLOAD_CMD_SET_SEGMENT_VALID = 19,
  HEXLOAD_CMD_FIND_SEGMENT_AFTER_ADDRESS = 20,
  HEXLOAD_CMD_REBOOT = 21,
  HEXLOAD_CMD_NEXT_SECTOR = 22,
};

struct HexloadCommandInfo {
  int code;
  const char* name;
  // Ticks (50 ms each) until the protocol sends the command again: on serial
  // and USB HID, and on full-speed USB.
  int timeoutTicks;
  int fullSpeedTimeoutTicks;
  // Full-speed USB's read time-out while the command is out.
  int usbReadTimeoutMs;
  // Full-speed USB: a long target operation, acknowledged at once, is then
  // awaited again (IHexloadCommands::Rearm) with these ticks and this read
  // time-out (0: the one in force). 0 ticks: not awaited again.
  int rearmTicks;
  int rearmReadTimeoutMs;
  // Serial and USB HID: ticks the job waits for the result after the
  // acknowledgement (0: no wait of its own); the job decides what follows
  // when the wait runs out.
  int resultWaitTicks;
  // The module's error text for a reply that arrives while no job that
  // sends the command runs (null: the reply is dropped).
  const char* strayReplyError;
};

namespace hexload {

// The text of a read reply that comes while no read runs.
inline constexpr const char* kStrayRead = "Protocoll error: Unexpected read frame received";

// One row per channel, indexed by code, in the order of HexloadCommandInfo:
// time-out ticks (serial and USB HID, full-speed USB), USB read time-out,
// re-arm ticks and read time-out, result wait, stray-reply text. The clear's
// result wait, 2400 ticks, is 120 s: what the largest area takes, and what
// full-speed USB's read time-out allows after the clear command.
// clang-format off
inline constexpr HexloadCommandInfo kCommands[kChannelCount] = {
  // code                                 name                     time-out   USB ms  re-arm     result  stray
  {HEXLOAD_CMD_IDENTIFY,                   "identify",               1, 1,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_CLEAR,                      "clear",                 40, 3,   400, 2, 120000, 2400, nullptr},
  {HEXLOAD_CMD_PROGRAM,                    "program",               40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_VALIDATE,                   "validate",              40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_BLANK_CHECK,                "blank check",           40, 2, 20000, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_CHECKSUM,                   "checksum",              40, 3,   400, 3,      0,    4, nullptr},
  {6,                                      "",                      40, 2,   400, 0,      0,    0, nullptr},
  {7,                                      "",                      40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_READ,                       "read",                  40, 2,   400, 0,      0,    0, kStrayRead},
  {HEXLOAD_CMD_PROGRAM_PARAMETERS,         "program parameters",    40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_END_OF_BLOCK,               "end of block",          40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_READ_PARAMETERS,            "read parameters",       40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_READ_BLOCK,                 "read block",            40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_FETCH_BLOCK_PART,           "fetch block part",      40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_CLEAR_CHUNK,                "clear chunk",           40, 3,   400, 2,  20000, 2400, nullptr},
  {15,                                     "",                      40, 2, 20000, 0,      0,    0, nullptr},
  {16,                                     "",                      40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_FIND_SEGMENT,               "find segment",          40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_FIND_SEGMENT_AFTER,         "find segment after",    40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_SET_SEGMENT_VALID,          "set segment valid",     40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_FIND_SEGMENT_AFTER_ADDRESS, "segment after address", 40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_REBOOT,                     "reboot",                40, 2,   400, 0,      0,    0, nullptr},
  {HEXLOAD_CMD_NEXT_SECTOR,                "next sector",           40, 2,   400, 0,      0,    0, nullptr},
};
// clang-format on

// What the protocol applies to a code outside the table.
inline constexpr HexloadCommandInfo kOtherCommand = {-1, "", 40, 2, 400, 0, 0, 0, nullptr};

constexpr bool CodesMatchRows() {
  for (int code = 0; code < kChannelCount; ++code) {
    if (kCommands[code].code != code) return false;
  }
  return true;
}
static_assert(CodesMatchRows(), "kCommands is indexed by code");

// The row of `code`, or kOtherCommand.
constexpr const HexloadCommandInfo& CommandInfo(int code) {
  return code >= 0 && code < kChannelCount ? kCommands[code] : kOtherCommand;
}

}  // namespace hexload
