/*
 * library_error.h - the library's error codes that qortool's advice tells
 * apart, by name, and the code behind an error text of the library. The
 * library reports its errors to C only as texts ("Error 00NN: ..."); the
 * names are the library's own (library/state/ErrorCode.h), checked against
 * it where this header is implemented.
 */
#ifndef QORTOOL_LIBRARY_ERROR_H
#define QORTOOL_LIBRARY_ERROR_H

#ifdef __cplusplus
extern "C" {
#endif

enum library_error {
  ERROR_NONE = 0,
  ERROR_PORT_OPEN_FAILED = 10,
  ERROR_FILE_OPEN_FAILED = 20,
  ERROR_FILE_READ_FAILED = 22,
  ERROR_COMMAND_NOT_SENT = 30,
  ERROR_NO_ACK = 31,
  ERROR_GCFI_UNREADABLE = 40,
  ERROR_GCFI_FIELD_EMPTY = 41,
  ERROR_FILE_TOO_BIG = 50,
  ERROR_ERASE_FAILED = 60,
  ERROR_BOOT_LOADER_NOT_REACHED = 70,
  ERROR_LOAD_CONFIGURATION_FAILED = 71,
  ERROR_PROGRAM_FAILED = 72,
  ERROR_MAKE_VALID_FAILED = 73,
  ERROR_READ_MEMORY_FAILED = 74,
  ERROR_SAVE_FILE_FAILED = 75,
  ERROR_CLEAR_FAILED = 76,
  ERROR_CHECKSUM_DIFFERS = 77,
  ERROR_LOAD_FIRMWARE_FAILED = 79,
  ERROR_BOOT_INFO_UNREADABLE = 101,
  ERROR_NO_VALID_DATA = 102
};

/* The library's code behind its error text: ERROR_NONE for "No error
 * occurred", -1 for a text of no known code. */
int library_error_code(const char* text);

#ifdef __cplusplus
}
#endif

#endif
