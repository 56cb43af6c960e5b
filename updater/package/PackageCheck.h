// Whether a file carries an update package, checked when the program starts,
// before the remote is touched: without a package there is nothing to update
// it with.
#pragma once

#include <string>

// The running program, which carries its package at its end.
inline constexpr const char* kOwnProgram = "/proc/self/exe";

// True when `path` ends with a readable package table. Otherwise false with
// `error` saying why, naming the program's real path for kOwnProgram.
bool PackageReadable(const std::string& path, std::string& error);
