/*
 * Turns one profile key and its value into a boot-fault field. Each key belongs to one kind: a
 * flag, a bounded count or time, or an optional address. A refused value leaves the field as it
 * was and fills `error`, but Set still returns true because the key was recognised. Only a key
 * outside this class returns false, so the caller can offer that key elsewhere.
 */
#include "CBootFaults.h"

#include "ProfileValues.h"

namespace qor::sim {

namespace {

// An address, or "none" (also an empty value) for no fault.
void SetAddress(std::optional<std::uint32_t>& field, const std::string& value, std::string& error) {
  const std::string v = Trim(value);
  // An empty value or "none" clears the fault, leaving that address check inactive.
  if (v.empty() || v == "none") {
    field.reset();
    return;
  }
  if (auto n = ParseUnsigned(v, 0, UINT32_MAX, error)) {
    field = static_cast<std::uint32_t>(*n);
  } else {
    // The parser's own message is replaced, so that the error also names "none" as an accepted
    // value.
    error = "expected an address or none, got '" + value + "'";
  }
}

}  // namespace

bool CBootFaults::Set(const std::string& key, const std::string& value, std::string& error) {
  // Clearing `error` first means it is still empty after the call only when the value was taken.
  error.clear();
  bool* flag = nullptr;
  if (key == "boot_silent") flag = &silent;
  if (key == "checksum_differs") flag = &checksumDiffers;
  if (key == "inflate_fails") flag = &inflateFails;
  if (key == "bad_read_block") flag = &badReadBlock;
  if (flag != nullptr) {
    if (auto v = ParseBool(value, error)) *flag = *v;
    return true;
  }
  std::uint32_t* number = nullptr;
  // Counts may go up to 1000000. The two times, which are in milliseconds, are limited to 600000,
  // that is ten minutes.
  std::uint64_t max = 1000000;
  if (key == "boot_drop_frame") number = &dropAnswer;
  if (key == "boot_corrupt_frame") number = &corruptAnswer;
  if (key == "boot_silent_after") number = &silentAfter;
  if (key == "boot_read_flip") number = &readFlip;
  if (key == "boot_reply_delay" || key == "boot_identify_after") {
    number = key == "boot_reply_delay" ? &answerDelayMs : &identifyAfterMs;
    max = 600000;
  }
  if (number != nullptr) {
    if (auto v = ParseUnsigned(value, 0, max, error)) *number = static_cast<std::uint32_t>(*v);
    return true;
  }
  std::optional<std::uint32_t>* address = nullptr;
  if (key == "fail_program_at") address = &failProgramAt;
  if (key == "illegal_address_at") address = &illegalAddressAt;
  if (key == "not_blank_at") address = &notBlankAt;
  if (address != nullptr) {
    SetAddress(*address, value, error);
    return true;
  }
  return false;
}

}  // namespace qor::sim
