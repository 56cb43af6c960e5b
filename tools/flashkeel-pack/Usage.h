// The tool's --help and --version texts.
#pragma once

extern const char kUsage[];
extern const char kVersionText[];
