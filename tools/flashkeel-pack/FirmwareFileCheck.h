// A firmware file is checked before it goes into a package, so that a wrong
// file is refused with a clear message at build time rather than by the
// updater in the field.
#pragma once

#include <string>

// True when the file starts with 'S', every line ends with CR LF (the last
// line may have no line end) with no empty line in between, and the library's
// image loader loads it with data. Otherwise false with `error` naming the
// line, what was expected and what came.
bool CheckFirmwareFile(const std::string& path, std::string& error);
