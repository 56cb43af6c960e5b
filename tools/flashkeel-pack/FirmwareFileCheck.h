// A first look at a firmware file before it goes into a package, so that a
// wrong file is refused with a clear message at build time. It reads no
// records: loading the file is the image loader's business.
#pragma once

#include <string>

// True when the file starts with 'S' and every line ends with CR LF (the last
// line may have no line end) with no empty line in between. Otherwise false
// with `error` naming the line, what was expected and what came.
bool CheckFirmwareFile(const std::string& path, std::string& error);
