// The updater in a terminal, for service benches and scripts: the dialogs'
// texts, numbered choices for their buttons, a progress line.
//
// Questions read their answer from standard input when it is a terminal.
// An answer option of the command line answers its question without
// asking. Without either, a question takes its Cancel and says on the error
// stream which option would answer it, so that no script ever hangs. An
// interrupt (SIGINT, SIGTERM) cancels the question being asked or the next
// one.
//
// The progress is one self-updating line when the output is a terminal,
// plain lines at each change otherwise.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "updater/terminal/CInterruptWatch.h"
#include "updater/terminal/TerminalOptions.h"
#include "updater/workflow/IUpdateFrontEnd.h"

class CTerminalFrontEnd : public IUpdateFrontEnd {
 public:
  // `interrupts` may be null (nothing interrupts); it must outlive this object.
  CTerminalFrontEnd(TerminalAnswers answers, CInterruptWatch* interrupts, int inFd = 0,
                    std::FILE* out = stdout, std::FILE* err = stderr);
  ~CTerminalFrontEnd() override;
  CTerminalFrontEnd(const CTerminalFrontEnd&) = delete;
  CTerminalFrontEnd& operator=(const CTerminalFrontEnd&) = delete;

  int Ask(const UpdateQuestion& question) override;
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void ShowDisplay(const UpdateDisplay& display) override;
  void EnableButtons(bool enabled) override;
  void SetTimer(unsigned periodMs) override;
  int ShowResetButtonDialog(CDialogEnder& ender) override;
  // The terminal program ends after its one update anyway.
  void CloseMainWindow() override {}

  unsigned TimerPeriodMs() const { return m_timerMs; }
  // Waits up to `limit` for an interrupt; true when one came.
  bool WaitForInterrupt(std::chrono::nanoseconds limit);
  // Prints "flashkeel: <text>" on the error stream, after the progress line.
  void Note(const std::string& text);

 private:
  enum class Input { Line, End, Interrupt, Woken };

  // Waits for a line of standard input (when `readInput`), an interrupt, a
  // byte on `wakeFd` (when >= 0) or the end of `timeoutMs` (-1: none), the
  // last two reported as Woken.
  Input Wait(bool readInput, int wakeFd, std::string& line, int timeoutMs);
  bool TakeInterrupt();
  // Prints the choice made without asking; returns `result`.
  int Announce(const DialogTexts& dialog, int result, const std::string& why);
  void PrintHeader(const char* kind);
  void Print(const std::string& text);
  void EndProgressLine();
  void DrawProgress();

  TerminalAnswers m_answers;
  CInterruptWatch* m_interrupts;
  int m_in;
  std::FILE* m_out;
  std::FILE* m_err;
  bool m_interactive;
  bool m_outputIsTerminal;
  std::string m_pendingInput;
  bool m_inputEnded = false;
  int m_wake[2] = {-1, -1};

  unsigned m_timerMs = 1000;
  bool m_running = false;
  UpdateDisplay m_display;
  bool m_progressLineShown = false;
  // What the plain output printed last.
  std::string m_printedStatus;
  std::string m_printedJob;
  int m_printedStep = -1;
};
