// Texts of the library's error codes.
#pragma once

#include <string>

// The text of `code`; "Unknown error occurred!" for codes outside the table.
std::string ErrorText(int code);

// Writes the text of the last recorded error into `text` (60 bytes hold
// every text).
void FormatLastError(char* text);
