/*
 * Defines the two texts printed by --help and --version. The usage text is one raw string literal,
 * so its line breaks and indentation are printed exactly as written here. The version text is
 * built at compile time by joining string literals with QOR_VERSION, which must therefore expand
 * to a string literal.
 */
#include "updater/terminal/TerminalUsage.h"

// Kept equal to the usage block of updater/README.md; a test compares them.
const char kTerminalUsage[] = R"(Usage: flashkeel [OPTION]...
Updates the firmware and the default configuration file of a touchscreen
remote with the update package that this program carries. With a
display it opens its windows. Without one, with --cli, and with any
option that answers a question, it runs in the terminal: it asks its
questions there as numbered choices and shows the progress.

Options:
      --cli             run in the terminal
  -y, --yes             answer Proceed to the versions, no-version and
                        downgrade questions
      --keep-config     answer Yes to "Do you want to keep your current
                        configuration file?": only the firmware is written
      --replace-config  answer No to it: the default configuration file is
                        written, then the firmware
      --repair-ok       at the reset-button dialog of a repair, wait until
                        the remote's boot loader answers
  -p, --port N          port number (default 1)
  -t, --type T          device type, 3 to 7 (default 6)
      --package FILE    take the update package from FILE instead of this
                        program
  -h, --help            print this help and exit
      --version         print the version and exit

A question is answered from standard input when it is a terminal. When it
is not, a question that no option answers is cancelled, so a script never
waits. An interrupt (Ctrl-C) cancels the question being asked; during a
download it asks whether to abort it.

Exit status: 0 when the update is complete; 1 when it failed or was
refused; 2 on a usage error; 3 when it was cancelled. With the windows it
is that of the last update, and 3 when none ran.
)";

// Adjacent string literals concatenate, so this is one constant array with a trailing newline.
const char kTerminalVersion[] = "flashkeel (qorcom) " QOR_VERSION "\n";
