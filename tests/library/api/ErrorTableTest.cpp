/*
 * Checks the text the error table gives for each code. A parameterised suite pairs codes with
 * their exact strings, including several codes with no entry, which fall back to the unknown-error
 * text. A size check shows that no text outgrows a 60-byte buffer. A last test sets the
 * application's last error code and reads it back through FormatLastError.
 */
#include "library/api/ErrorTable.h"

#include <gtest/gtest.h>

#include <cstring>

#include "library/api/CQorComApp.h"

namespace {

// One row of the table: the code to look up and the exact string ErrorText must return for it.
struct ErrorCase {
  int code;
  const char* text;
};

class ErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTextTest, IsTheSystemsOwnText) { EXPECT_EQ(ErrorText(GetParam().code), GetParam().text); }

// The last five rows are codes between or outside the listed ones, negative included; each must
// give the same fallback text.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTextTest,
    ::testing::Values(ErrorCase{0, "No error occurred"}, ErrorCase{1, ""},
                      ErrorCase{10, "Error 0010: Could not open the communication port!"},
                      ErrorCase{11, "Error 0011: Could not close the communication port!"},
                      ErrorCase{12, "Error 0012: The communication port is not open!"},
                      ErrorCase{13, "Error 0013: The serial communication port is set to COM 0!"},
                      ErrorCase{20, "Error 0020: Could not open the given file!"},
                      ErrorCase{21, "Error 0021: Could not open the given file: Path is empty!"},
                      ErrorCase{22, "Error 0022: Could not read the given file!"},
                      ErrorCase{23, "Error 0023: Could not write the given file!"},
                      ErrorCase{24, "Error 0024: Could not rename the given file!"},
                      ErrorCase{30, "Error 0030: An error occured when trying to send a command!"},
                      ErrorCase{31, "Error 0031: No ACK received after a command was send!"},
                      ErrorCase{40, "Error 0040: An error occured during analysis of GCFI data!"},
                      ErrorCase{41, "Error 0041: The substring of GCFI is empty!"},
                      ErrorCase{50, "Error 0050: The given file is too big!"},
                      ErrorCase{51, "Error 0051: New Failed!!!"},
                      ErrorCase{60, "Error 0061: Erase and Reset of the device failed!"},
                      ErrorCase{70, "Error 0070: Segger-module: Initialization failed!"},
                      ErrorCase{71, "Error 0071: Segger-module: Load CF failed!"},
                      ErrorCase{72, "Error 0072: Segger-module: Programm failed!"},
                      ErrorCase{73, "Error 0073: Segger-module: Make Valid failed!"},
                      ErrorCase{74, "Error 0074: Segger-module: Read Memory!"},
                      ErrorCase{75, "Error 0075: Segger-module: Save File!"},
                      ErrorCase{76, "Error 0076: Segger-module: Clear Failed!"},
                      ErrorCase{77, "Error 0077: Segger-module: Checksum!"},
                      ErrorCase{78, "Error 0078: Segger-module: Check if blank Failed!"},
                      ErrorCase{79, "Error 0079: Segger-module: Load MOT failed!"},
                      ErrorCase{80, "Error 0080: Given command was not supported!"},
                      ErrorCase{90, "Error 0090: Problems using the Windows registry!"},
                      ErrorCase{100, "Error 0100: Problems setting time-out timer on broadcast!"},
                      ErrorCase{101, "Error 0101: Segger-module: Read Memory! Read Boot Info"},
                      ErrorCase{102, "Error 0102: No valid data returned from RC device."},
                      ErrorCase{2, "Unknown error occurred!"}, ErrorCase{25, "Unknown error occurred!"},
                      ErrorCase{61, "Unknown error occurred!"}, ErrorCase{103, "Unknown error occurred!"},
                      ErrorCase{-1, "Unknown error occurred!"}));

TEST(ErrorTable, EveryTextFitsSixtyBytes) {
  // The limit is 59 and not 60 because a C caller's 60-byte buffer also needs room for the
  // terminating zero; the loop covers codes from -5 to 199, past both ends of the table.
  for (int code = -5; code < 200; ++code) EXPECT_LE(ErrorText(code).size(), 59u) << code;
  // Code 30's text is exactly 59 bytes, so the limit is reached, not merely kept.
  EXPECT_EQ(ErrorText(30).size(), 59u);
}

TEST(ErrorTable, FormatLastErrorWritesTheCurrentCodesText) {
  // The last error code lives in the shared application object, so FormatLastError reads whatever
  // was set here.
  theApp().SetLastErrorCode(60);
  char text[60];
  FormatLastError(text);
  EXPECT_STREQ(text, "Error 0061: Erase and Reset of the device failed!");
  // Resets the shared code so tests that run later start from "No error occurred".
  theApp().SetLastErrorCode(0);
}

}  // namespace
