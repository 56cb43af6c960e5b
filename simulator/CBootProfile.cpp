/*
 * Sets one field of the boot profile from one key, with a range or a set of words that is checked
 * per key. An unknown key returns false. A refused value leaves the field unchanged and fills
 * `error`, yet Set still returns true.
 */
#include "CBootProfile.h"

#include <type_traits>

#include "ProfileValues.h"

namespace qor::sim {

bool CBootProfile::Set(const std::string& key, const std::string& value, std::string& error) {
  error.clear();
  // For an `auto&` parameter, decltype(field) is a reference type, so remove_reference yields the
  // field's own type for the cast. The field changes only when parsing succeeds.
  const auto number = [&](auto& field, std::uint64_t min, std::uint64_t max) {
    if (auto v = ParseUnsigned(value, min, max, error)) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
    }
  };
  const auto flag = [&](bool& field) {
    if (auto v = ParseBool(value, error)) field = *v;
  };
  if (key == "start_in_boot") {
    flag(startInBoot);
  } else if (key == "program_invalid") {
    flag(programInvalid);
  } else if (key == "device_type") {
    // Only the two device types 6 and 7 are accepted.
    number(deviceType, 6, 7);
  } else if (key == "boot_loader_version") {
    number(version, 1, 1023);
  } else if (key == "boot_text") {
    const std::string v = Trim(value);
    // The explicit length of 3 puts the NUL character into the set. Without it, the literal would
    // end at the NUL and only CR and LF would be rejected.
    if (v.size() > 50 || v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      error = "expected one line of at most 50 characters, got '" + Printable(value) + "'";
    } else {
      text = v;
    }
  } else if (key == "boot_baud") {
    // A rate of 0 is allowed and keeps the default rate chosen by the line.
    number(baud, 0, 4000000);
  } else if (key == "flash_base") {
    number(flashBase, 0, UINT32_MAX);
  } else if (key == "flash_sector_size") {
    number(sectorSize, 16, 0x1000000);
  } else if (key == "program_start") {
    // Parsing goes into a temporary, which is assigned only when `error` stayed empty, so a
    // refused value cannot set the optional to 0.
    std::uint32_t v = 0;
    number(v, 0, UINT32_MAX);
    if (error.empty()) programStart = v;
  } else if (key == "program_length") {
    std::uint32_t v = 0;
    number(v, 0, UINT32_MAX);
    if (error.empty()) programLength = v;
  } else if (key == "region1_start") {
    number(region1Start, 0, UINT32_MAX);
  } else if (key == "region1_length") {
    number(region1Length, 0, UINT32_MAX);
  } else if (key == "clear_time") {
    number(clearMsPerSector, 0, 60000);
  } else if (key == "checksum_time") {
    number(checksumMs, 0, 60000);
  } else if (key == "checksum_variant" || key == "park_checksum_variant") {
    // Both keys share one parser and differ only in the field they set.
    CrcVariant& variant = key == "checksum_variant" ? checksumVariant : parkChecksumVariant;
    const std::string v = Trim(value);
    if (v == "normal") {
      variant = CrcVariant::kNormal;
    } else if (v == "reflected") {
      variant = CrcVariant::kReflected;
    } else {
      error = "expected normal or reflected, got '" + value + "'";
    }
  } else if (key == "program_block_size") {
    number(programBlockSize, 1, 65520);
  } else if (key == "read_compression") {
    const std::string v = Trim(value);
    if (v == "zlib") {
      readCompression = ReadCompression::kZlib;
    } else if (v == "rle") {
      readCompression = ReadCompression::kRunLength;
    } else {
      error = "expected zlib or rle, got '" + value + "'";
    }
  } else if (key == "read_block_size") {
    number(readBlockSize, 1, 65520);
  } else if (key == "startup_time") {
    number(startupMs, 0, 60000);
  } else if (key == "boot_timeout") {
    // Both quiet times may be up to one hour.
    number(timeoutMs, 0, 3600000);
  } else if (key == "park_timeout") {
    number(parkTimeoutMs, 0, 3600000);
  } else if (key == "flash_file") {
    // The path is taken as it stands after trimming and is not checked here.
    flashFile = Trim(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace qor::sim
