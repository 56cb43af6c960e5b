// Which front end the updater runs: the windows for a user at a desktop, the
// terminal for scripts, service benches and sessions without a display.
#pragma once

#include "updater/terminal/TerminalOptions.h"

enum class FrontEnd { Terminal, Windows };

// The terminal for --help, --version, --cli and for any option that answers
// a question (those are for runs nobody attends); otherwise the windows when
// a display is named: `display` (DISPLAY) or `waylandDisplay`
// (WAYLAND_DISPLAY) set and not empty. Either may be null.
FrontEnd ChooseFrontEnd(const TerminalOptions& options, const char* display, const char* waylandDisplay);
