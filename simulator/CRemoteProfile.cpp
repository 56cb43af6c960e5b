/*
 * Sets up a remote profile from keys. Set hands each key first to the behaviour part, then to the
 * boot part, and only then checks it against the fields here, each by its own range or form.
 * LoadText splits a text into "key = value" lines, feeds each one to Set and records the origin of
 * each key it accepts. LoadFile reads a whole file and passes it on to LoadText.
 * ConfigurationSpace and Layout work out values from fields that may be unset.
 */
#include "CRemoteProfile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "ProfileValues.h"

namespace qor::sim {

namespace {

// The message quotes the value as given, not the trimmed one, so blanks around a bad value show up
// in it.
std::string OutcomeError(const std::string& value) {
  return "expected success, failed or none, got '" + value + "'";
}

// Comparison uses the trimmed value, so " failed " gives kFailed. On an unknown word `out` keeps
// its old value and only `error` is set.
bool ParseOutcome(const std::string& value, CRemoteProfile::LearnOutcome& out, std::string& error) {
  const std::string v = Trim(value);
  if (v == "success") {
    out = CRemoteProfile::LearnOutcome::kSuccess;
  } else if (v == "failed") {
    out = CRemoteProfile::LearnOutcome::kFailed;
  } else if (v == "none") {
    out = CRemoteProfile::LearnOutcome::kNone;
  } else {
    error = OutcomeError(value);
    return false;
  }
  return true;
}

// Reply texts are lines of the remote's own: no line ends inside them.
bool SetText(std::string& field, const std::string& value, std::string& error) {
  // A single CR, LF or NUL anywhere rejects the whole value and leaves `field` unchanged. Blanks
  // are not trimmed here, so leading and trailing blanks from a direct caller stay in the text.
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') {
      error = "expected one line of text, got a line end or NUL inside '" + Printable(value) + "'";
      return false;
    }
  }
  field = value;
  return true;
}

}  // namespace

// The table is built once, on the first call, as a function-local static. Later calls return the
// same vector. Its order is the order the documentation lists the keys in.
const std::vector<CRemoteProfile::Key>& CRemoteProfile::Keys() {
  static const std::vector<Key> keys = {
      {"product", "TEXT", "product name reported by GPID (default Pellam)"},
      {"boot_version", "TEXT", "boot loader version reported by GBOV (default 2.10)"},
      {"app_version", "TEXT", "application version reported by GAPV (default \"App. 1.2.3.4\")"},
      {"app_version_at", "ADDR",
       "flash address of the firmware's own version text; GAPV reports it while one is there (default "
       "none)"},
      {"serial", "TEXT", "serial number, GCFI line 1"},
      {"hardware", "TEXT", "hardware revision, GCFI line 2"},
      {"language", "TEXT", "user interface language, GCFI line 5"},
      {"display", "TEXT", "display size, GCFI line 6"},
      {"flash_size", "N", "flash size in bytes, GCFI line 7 (default 0x400000)"},
      {"cf_capacity", "N", "configuration area size in bytes, GCFI field 8 (default 65536)"},
      {"cf_address", "N", "configuration area flash address, GCFI field 9 (default 0x200000)"},
      {"cf_last_used", "N",
       "offset of the last byte of the configuration the flash starts with; GCFI field 10 reads it back "
       "(default 4095)"},
      {"cfi_lines", "N", "number of GCFI lines sent, 0 to 11 (default 11)"},
      {"cf_space_start", "N",
       "start of the configuration space: the area, and in front of it room for its compressed backup "
       "(default cf_address)"},
      {"gvcf", "", "firmware that knows GVCF and parks with PARK DN and PARK UP"},
      {"gvcf_layout", "WHICH",
       "fields of the GVCF reply: pellam or ketrin (default pellam, ketrin for device type 7)"},
      {"battery", "N", "battery level 0 to 100 reported by GBLV (default 85)"},
      {"ir_byte_timeout", "MS", "longest pause before each TRIR code byte (default 500)"},
      {"ir_max_length", "N", "longest code accepted by TRIR (default 65535)"},
      {"learn_a", "OUTCOME", "outcome of LEAR A: success, failed or none (default success)"},
      {"learn_b", "OUTCOME", "outcome of LEAR B: success, failed or none (default success)"},
      {"learn_code", "HEX", "learnt code bytes in hex (default 16 bytes)"},
      {"learn_code_size", "N", "learnt code of N bytes 00 01 02 ... (replaces learn_code)"},
      {"learn_empty_polls", "N", "host polls that stay empty before the learn outcome (default 0)"},
      {"learn_separator", "CHAR", "character between SUCCESS and the length (default space)"},
      {"flash_base", "N", "first address of the flash (default 0x200000)"},
      {"flash_sector_size", "N", "flash sector size in bytes (default 0x10000)"},
      {"flash_file", "PATH", "raw image of the flash: loaded at start when it exists, saved on exit"},
      {"program_start", "N", "start of region 0, the program area (default: the flash's base)"},
      {"program_length", "N", "length of region 0 (default: up to the flash's end)"},
      {"region1_start", "N", "start of region 1, a further range the checksum covers (default 0)"},
      {"region1_length", "N", "length of region 1 (default 0: none)"},
      {"program_invalid", "", "the program area starts not validated"},
      {"start_in_boot", "", "start in the boot loader (as after the reset button)"},
      {"device_type", "N",
       "device type of a pipe remote, 6 or 7: its boot loader appears in the second or the first "
       "interface class (default 6)"},
      {"boot_loader_version", "N",
       "boot loader version in the identify reply; 233 and 234 differ in the host's checksum retry "
       "(default 234)"},
      {"boot_text", "TEXT", "boot text of the identify reply (default Boot and the boot_version)"},
      {"boot_baud", "N",
       "boot loader's rate (default 115200 on the terminal, 57600 behind the HID bridge), 8O1"},
      {"boot_timeout", "MS",
       "quiet time after the host's last frame before a valid program is started (default 8000, 0: never)"},
      {"park_timeout", "MS",
       "quiet time after the host's last frame before a remote parked with PARK DN restarts, once its "
       "segment CF is valid (default 2000, 0: as after BOOT)"},
      {"park_checksum_variant", "WHICH",
       "CRC-16 of the checksum while parked: normal or reflected (default reflected)"},
      {"startup_time", "MS", "from a restart to the start-up report (default 500)"},
      {"clear_time", "MS", "time to erase one flash sector (default 10)"},
      {"checksum_time", "MS", "time to compute one checksum block (default 0)"},
      {"checksum_variant", "WHICH", "CRC-16 of the checksum: normal or reflected (default normal)"},
      {"program_block_size", "N", "plain bytes per compressed programming block (default 32768)"},
      {"read_compression", "WHICH", "compression of reads over HID: zlib or rle (default zlib)"},
      {"read_block_size", "N", "plain bytes per compressed read block (default 32768)"},
      {"heard_record", "N", "bytes kept of the record of heard bytes (default 65536, 0: none)"},
      {"silent", "", "hear everything, answer nothing"},
      {"no_wakeup", "", "ignore the wake-up command DUMMY only"},
      {"nak_all", "", "refuse every command"},
      {"echo", "", "send each command line back before its reply"},
      {"refuse", "WORDS", "refuse these commands (comma separated, e.g. GPID,GBLV)"},
      {"ignore", "WORDS", "hear these commands but never answer them (comma separated)"},
      {"reply_delay", "MS", "start every reply this late (default 0)"},
      {"split_pause", "MS", "send replies in pieces with this pause (default 0: whole)"},
      {"split_pieces", "N", "pieces of a split reply, 2 to 64 (default 3)"},
      {"disconnect_on", "WORD", "vanish from the line on hearing this command"},
      {"drop_sent", "N", "lose every Nth byte the remote sends (default 0: none)"},
      {"corrupt_sent", "N", "flip the lowest bit of every Nth byte the remote sends (default 0: none)"},
      {"drop_heard", "N", "lose every Nth byte the host sends (default 0: none)"},
      {"corrupt_heard", "N", "flip the lowest bit of every Nth byte the host sends (default 0: none)"},
      {"park_busy", "N", "answer BUSY to this many PARK commands before acknowledging one (default 0)"},
      {"startup_nok", "", "report \"Device Started - NOK\" after a restart even with a valid program"},
      {"boot_silent", "", "the boot loader hears frames and answers none"},
      {"boot_drop_frame", "N", "the boot loader's Nth answer is lost (default 0: none)"},
      {"boot_corrupt_frame", "N", "the boot loader's Nth answer has its last byte changed (default 0: none)"},
      {"boot_read_flip", "N",
       "the Nth read the boot loader answers carries one changed bit, under a valid check (default 0: none)"},
      {"boot_silent_after", "N", "the boot loader answers N times, then none (default 0: no limit)"},
      {"boot_reply_delay", "MS", "every answer of the boot loader comes this late (default 0)"},
      {"boot_identify_after", "MS",
       "the boot loader answers nothing until this long after it started (default 0)"},
      {"fail_program_at", "ADDR", "programming the byte at ADDR fails (default none)"},
      {"illegal_address_at", "ADDR", "the boot loader refuses ADDR as illegal (default none)"},
      {"not_blank_at", "ADDR", "the byte at ADDR is not blank after a clear (default none)"},
      {"checksum_differs", "", "every checksum the boot loader reports is wrong"},
      {"inflate_fails", "", "compressed blocks received for programming do not inflate"},
      {"bad_read_block", "", "compressed blocks sent for reading are cut short"},
  };
  return keys;
}

std::string CRemoteProfile::Set(const std::string& key, const std::string& value) {
  std::string error;
  // `||` stops early, so the boot part sees the key only when the behaviour part returned false.
  // When either returns true, the answer rests on `error` alone and the fields below are never
  // touched.
  if (behaviour.Set(key, value, error) || boot.Set(key, value, error)) {
    return error.empty() ? "" : key + ": " + error;
  }

  // Parses within [min, max] and casts to the type of the field. On a parse failure the field
  // stays as it was and `error` carries the reason. The range keeps the cast lossless, e.g.
  // cfi_lines capped at 11 into an int.
  const auto number = [&](auto& field, std::uint64_t min, std::uint64_t max) {
    if (auto v = ParseUnsigned(value, min, max, error))
      field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
  };
  if (key == "product") {
    SetText(product, value, error);
  } else if (key == "boot_version") {
    SetText(bootVersion, value, error);
  } else if (key == "app_version") {
    SetText(appVersion, value, error);
  } else if (key == "app_version_at") {
    // Optional fields are parsed into a local and assigned only when no error came up. A bad value
    // therefore leaves the optional as it was, unset or holding its earlier value.
    std::uint32_t v = 0;
    number(v, 0, UINT32_MAX);
    if (error.empty()) appVersionAt = v;
  } else if (key == "serial") {
    SetText(serial, value, error);
  } else if (key == "hardware") {
    SetText(hardware, value, error);
  } else if (key == "language") {
    SetText(language, value, error);
  } else if (key == "display") {
    SetText(display, value, error);
  } else if (key == "flash_size") {
    number(flashSize, 0, UINT32_MAX);
  } else if (key == "cf_capacity") {
    number(cfCapacity, 0, UINT32_MAX);
  } else if (key == "cf_address") {
    number(cfAddress, 0, UINT32_MAX);
  } else if (key == "cf_last_used") {
    number(cfLastUsed, 0, UINT32_MAX);
  } else if (key == "cfi_lines") {
    // GCFI sends at most 11 lines, so 0 to 11 is the whole range; 0 sends none.
    number(cfiLines, 0, 11);
  } else if (key == "cf_space_start") {
    std::uint32_t v = 0;
    number(v, 0, UINT32_MAX);
    if (error.empty()) cfSpaceStart = v;
  } else if (key == "gvcf") {
    if (auto v = ParseBool(value, error)) gvcf = *v;
  } else if (key == "gvcf_layout") {
    // Matching is on the trimmed word, but the error quotes the raw value.
    const std::string v = Trim(value);
    if (v == "pellam") {
      gvcfLayout = GvcfLayout::kPellam;
    } else if (v == "ketrin") {
      gvcfLayout = GvcfLayout::kKetrin;
    } else {
      error = "expected pellam or ketrin, got '" + value + "'";
    }
  } else if (key == "battery") {
    number(battery, 0, 100);
  } else if (key == "ir_byte_timeout") {
    number(irByteTimeoutMs, 1, 60000);
  } else if (key == "ir_max_length") {
    // The cap is 1 << 20, i.e. 1048576 bytes, above the default 65535.
    number(irMaxLength, 0, 1u << 20);
  } else if (key == "learn_a") {
    ParseOutcome(value, learnA, error);
  } else if (key == "learn_b") {
    ParseOutcome(value, learnB, error);
  } else if (key == "learn_code") {
    if (auto bytes = ParseHexBytes(value, error)) learnCode = std::move(*bytes);
  } else if (key == "learn_code_size") {
    // The code is rebuilt from scratch with byte i = i modulo 256, through the uint8_t cast. So
    // 300 bytes run 00 .. FF and then 00 .. 2B. Whichever of learn_code and learn_code_size comes
    // last wins.
    if (auto n = ParseUnsigned(value, 0, 1u << 20, error)) {
      learnCode.resize(*n);
      for (std::size_t i = 0; i < learnCode.size(); ++i) learnCode[i] = static_cast<std::uint8_t>(i);
    }
  } else if (key == "learn_empty_polls") {
    number(learnEmptyPolls, 0, 100);
  } else if (key == "heard_record") {
    // The cap is 1 << 30 bytes; 0 turns the record off.
    number(heardRecord, 0, 1u << 30);
  } else if (key == "learn_separator") {
    // A blank cannot survive the trimming of a profile line: it may be written as "space".
    if (value == "space") {
      learnSeparator = ' ';
    } else if (value.size() != 1 || value[0] == '\r' || value[0] == '\n' || value[0] == '\0') {
      error = "expected one character, got '" + Printable(value) + "'";
    } else {
      learnSeparator = value[0];
    }
  } else {
    // An unknown key gets no "key: " prefix, unlike the other errors.
    return "unknown key '" + key + "'";
  }
  // Prefixes the key, e.g. "battery: expected a number from 0 to 100, got 300".
  return error.empty() ? "" : key + ": " + error;
}

std::pair<std::uint64_t, std::uint64_t> CRemoteProfile::ConfigurationSpace() const {
  // Taking the min with cfAddress means a space start set past the area falls back to the area's
  // start. For example, cfAddress 0x200000 with cfSpaceStart 0x1F0000 starts at 0x1F0000, while
  // cfSpaceStart 0x208000 starts at 0x200000.
  const std::uint32_t start = std::min(cfSpaceStart.value_or(cfAddress), cfAddress);
  // The end is computed in 64 bits, so cfAddress + cfCapacity near the top of the 32-bit range
  // cannot wrap. With the defaults the space is [0x200000, 0x210000).
  return {start, std::uint64_t{cfAddress} + cfCapacity};
}

CRemoteProfile::GvcfLayout CRemoteProfile::Layout() const {
  // An explicit gvcf_layout wins. Otherwise device type 7 gives Ketrin and any other type gives
  // Pellam.
  return gvcfLayout.value_or(boot.deviceType == 7 ? GvcfLayout::kKetrin : GvcfLayout::kPellam);
}

std::string CRemoteProfile::LoadText(const std::string& text, const std::string& origin) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Lines are counted before blank and '#' lines are skipped, so messages give the line of the
  // text itself. Loading stops at the first bad line; keys from the lines before it stay set.
  while (std::getline(in, line)) {
    ++number;
    const std::string where = origin + ":" + std::to_string(number) + ": ";
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The split is at the first '=', so a value may itself contain '='. A line like "= x" gives an
    // empty key, which Set reports as unknown.
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos) return where + "expected key = value, got '" + Printable(t) + "'";
    const std::string key = Trim(t.substr(0, eq));
    const std::string value = Trim(t.substr(eq + 1));
    const std::string error = Set(key, value);
    if (!error.empty()) return where + error;
    // The origin is recorded only after Set accepted the value. A later line for the same key
    // overwrites it, just as it overwrites the value.
    origins[key] = origin;
  }
  return "";
}

std::string CRemoteProfile::LoadFile(const std::string& path) {
  // A folder opens as a file and reads as an empty one.
  std::error_code error;
  // The error_code overload does not throw. If the check itself fails it returns false and the
  // open below reports the problem instead.
  if (std::filesystem::is_directory(path, error)) return path + ": expected a profile file, got a folder";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot open the profile file";
  std::ostringstream text;
  // Reads the whole file into memory. An empty file gives an empty text, which loads nothing and
  // succeeds.
  text << in.rdbuf();
  if (in.bad()) return path + ": cannot read the profile file";
  // The path doubles as the origin, so messages read "<path>:<line>: ..." and `origins` names the
  // file.
  return LoadText(text.str(), path);
}

}  // namespace qor::sim
