// Whether Qt can open windows here. Qt ends a process in which no platform
// plugin starts (no display server, a display that refuses the connection,
// no plugin for it), so the attempt is made in a child process first.
#pragma once

#include <string>

// Starts Qt's platform plugin in a child process, which ends right after.
// False with `why` (Qt's first complaint, or what happened to the child)
// when it does not start within 20 seconds. Call it while the program has
// no other thread.
bool QtPlatformStarts(const char* programName, std::string& why);
