/*
 * Turns the library's numeric error codes into fixed texts by scanning a constant table. It also
 * copies the text of the application's last recorded code into a caller buffer. ErrorText does the
 * lookup, and FormatLastError reads the code from theApp() and passes the text through
 * CopyToCaller.
 */
#include "library/api/ErrorTable.h"

#include "library/api/CQorComApp.h"
#include "library/device/CallerBuffer.h"

namespace {

// One row of the table is a code and its text. The text is a string literal, so the pointer stays
// valid for the whole run.
struct ErrorEntry {
  unsigned code;
  const char* text;
};

// The rows need no order, because the lookup scans from the top and the first row with a matching
// code wins.
constexpr ErrorEntry kErrors[] = {
    {0, "No error occurred"},
    // The application object's own error text, which nothing sets.
    {1, ""},
    {10, "Error 0010: Could not open the communication port!"},
    {11, "Error 0011: Could not close the communication port!"},
    {12, "Error 0012: The communication port is not open!"},
    {13, "Error 0013: The serial communication port is set to COM 0!"},
    {20, "Error 0020: Could not open the given file!"},
    {21, "Error 0021: Could not open the given file: Path is empty!"},
    {22, "Error 0022: Could not read the given file!"},
    {23, "Error 0023: Could not write the given file!"},
    {24, "Error 0024: Could not rename the given file!"},
    {30, "Error 0030: An error occured when trying to send a command!"},
    {31, "Error 0031: No ACK received after a command was send!"},
    {40, "Error 0040: An error occured during analysis of GCFI data!"},
    {41, "Error 0041: The substring of GCFI is empty!"},
    {50, "Error 0050: The given file is too big!"},
    {51, "Error 0051: New Failed!!!"},
    {60, "Error 0061: Erase and Reset of the device failed!"},
    {70, "Error 0070: Segger-module: Initialization failed!"},
    {71, "Error 0071: Segger-module: Load CF failed!"},
    {72, "Error 0072: Segger-module: Programm failed!"},
    {73, "Error 0073: Segger-module: Make Valid failed!"},
    {74, "Error 0074: Segger-module: Read Memory!"},
    {75, "Error 0075: Segger-module: Save File!"},
    {76, "Error 0076: Segger-module: Clear Failed!"},
    {77, "Error 0077: Segger-module: Checksum!"},
    {78, "Error 0078: Segger-module: Check if blank Failed!"},
    {79, "Error 0079: Segger-module: Load MOT failed!"},
    {80, "Error 0080: Given command was not supported!"},
    {90, "Error 0090: Problems using the Windows registry!"},
    {100, "Error 0100: Problems setting time-out timer on broadcast!"},
    {101, "Error 0101: Segger-module: Read Memory! Read Boot Info"},
    {102, "Error 0102: No valid data returned from RC device."},
};

}  // namespace

std::string ErrorText(int code) {
  // Codes are compared as unsigned numbers: a negative one is simply unknown.
  const unsigned key = static_cast<unsigned>(code);
  // A linear scan is enough for a few dozen rows. For example, ErrorText(31) stops at the row for
  // 31 and returns its text as a new std::string.
  for (const auto& entry : kErrors) {
    if (entry.code == key) return entry.text;
  }
  return "Unknown error occurred!";
}

void FormatLastError(char* text) {
  // The returned string is a temporary that lives until the end of this statement, so CopyToCaller
  // reads valid text.
  CopyToCaller(text, ErrorText(theApp().GetLastErrorCode()));
}
