// The script file of the scripted programs (FLASHKEEL_SCRIPT): the remote
// the scripted library plays, one setting a line ("key value"; in values
// \n, \r and \t are escapes, and !fail makes the call fail):
//   boot-information TEXT | product-information TEXT | application-information TEXT
//   cf-information TEXT | boot-from-boot TEXT | start-up-message TEXT
//   battery LEVEL...      levels of the successive battery queries
//   last-error TEXT       result NAME true|false
//   gate NAME FILE        calls of NAME wait until FILE exists
//   job-name TEXT         progress N
//   log FILE              the library's timeline, appended as it happens
//   installer PATH        a candidate for the installer library (in order)
#pragma once

#include <string>
#include <vector>

#include "CScriptedLibrary.h"

// Reads the script at `path` into `script`, the log path and the installer
// candidates. False, with a line on the error stream, for a file that can't
// be read or an unknown key.
bool LoadLibraryScript(const std::string& path, LibraryScript& script, std::string& log,
                       std::vector<std::string>& installers);
