/*
 * Checks the answering options before the display, so --yes at a desktop still runs the terminal
 * front end.
 */
#include "updater/qt/FrontEndChoice.h"

FrontEnd ChooseFrontEnd(const TerminalOptions& options, const char* display, const char* waylandDisplay) {
  const TerminalAnswers& answers = options.answers;
  if (options.help || options.version || options.cli || answers.yes || answers.keepConfig ||
      answers.repairOk) {
    return FrontEnd::Terminal;
  }
  const bool named = (display && *display) || (waylandDisplay && *waylandDisplay);
  return named ? FrontEnd::Windows : FrontEnd::Terminal;
}
