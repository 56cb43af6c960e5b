// The updater's --help and --version texts.
#pragma once

extern const char kTerminalUsage[];
extern const char kTerminalVersion[];
