// Field texts of a package table as they go out: the table may hold any
// bytes, and neither a text line nor a JSON document may break on them.
#pragma once

#include <string>
#include <string_view>

// Printable ASCII stays, backslash becomes \\, any other byte \xNN.
std::string PlainText(std::string_view bytes);

// A JSON string literal; bytes of 0x80 and above are taken as Latin-1.
std::string JsonString(std::string_view bytes);

// "firmware", "config", or the number for any other kind.
std::string KindName(unsigned kind);
