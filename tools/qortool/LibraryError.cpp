// library_error.h over the library's own table of error codes.
#include <cstdio>
#include <cstring>

#include "library/state/ErrorCode.h"
#include "library_error.h"

namespace {

// Compares a header constant with the library's number for a code; it is used only by the
// compile-time checks below.
constexpr bool Same(library_error name, QorError code) {
  return static_cast<int>(name) == ErrorNumber(code);
}

// Each assertion stops the build if a header constant and the library's number drift apart, so
// library_error_code can return the library's numbers as header codes unchanged.
static_assert(Same(ERROR_NONE, QorError::kNone));
static_assert(Same(ERROR_PORT_OPEN_FAILED, QorError::kPortOpenFailed));
static_assert(Same(ERROR_FILE_OPEN_FAILED, QorError::kFileOpenFailed));
static_assert(Same(ERROR_FILE_READ_FAILED, QorError::kFileReadFailed));
static_assert(Same(ERROR_COMMAND_NOT_SENT, QorError::kCommandNotSent));
static_assert(Same(ERROR_NO_ACK, QorError::kNoAck));
static_assert(Same(ERROR_GCFI_UNREADABLE, QorError::kGcfiUnreadable));
static_assert(Same(ERROR_GCFI_FIELD_EMPTY, QorError::kGcfiFieldEmpty));
static_assert(Same(ERROR_FILE_TOO_BIG, QorError::kFileTooBig));
static_assert(Same(ERROR_ERASE_FAILED, QorError::kEraseFailed));
static_assert(Same(ERROR_BOOT_LOADER_NOT_REACHED, QorError::kBootLoaderNotReached));
static_assert(Same(ERROR_LOAD_CONFIGURATION_FAILED, QorError::kLoadConfigurationFailed));
static_assert(Same(ERROR_PROGRAM_FAILED, QorError::kProgramFailed));
static_assert(Same(ERROR_MAKE_VALID_FAILED, QorError::kMakeValidFailed));
static_assert(Same(ERROR_READ_MEMORY_FAILED, QorError::kReadMemoryFailed));
static_assert(Same(ERROR_SAVE_FILE_FAILED, QorError::kSaveFileFailed));
static_assert(Same(ERROR_CLEAR_FAILED, QorError::kClearFailed));
static_assert(Same(ERROR_CHECKSUM_DIFFERS, QorError::kChecksumDiffers));
static_assert(Same(ERROR_LOAD_FIRMWARE_FAILED, QorError::kLoadFirmwareFailed));
static_assert(Same(ERROR_BOOT_INFO_UNREADABLE, QorError::kBootInfoUnreadable));
static_assert(Same(ERROR_NO_VALID_DATA, QorError::kNoValidData));

// The one text whose number is not its code.
constexpr int kEraseFailedTextNumber = 61;

}  // namespace

// Takes an error text and gives a header code: "No error occurred" gives ERROR_NONE, an empty text
// gives the custom-text number, "Error N:" gives N, and any other text gives -1. text must not be
// null, since it is both compared and dereferenced.
extern "C" int library_error_code(const char* text) {
  int code = 0;
  if (std::strcmp(text, "No error occurred") == 0) return ERROR_NONE;
  // The application object's own error text, left empty.
  if (*text == '\0') return ErrorNumber(QorError::kCustomText);
  // With one conversion, "Error 12: x" sets code to 12 and sscanf returns 1, while "Failure"
  // returns 0 and so gives -1.
  if (std::sscanf(text, "Error %d:", &code) != 1) return -1;
  // For example, "Error 61: ..." yields ERROR_ERASE_FAILED. Every other number passes through as
  // it is, even one that no constant names.
  return code == kEraseFailedTextNumber ? ERROR_ERASE_FAILED : code;
}
