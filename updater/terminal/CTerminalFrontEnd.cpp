/*
 * Serves the update workflow on a terminal: questions, messages and progress are printed as text,
 * and answers come from options or from lines typed on the input descriptor. Wait is the blocking
 * point: it polls the interrupt pipe, an optional wake pipe and input together, and buffers input
 * until a full line. Ask and ShowResetButtonDialog build on it; the reset-button dialog's end is
 * noticed through a byte the CDialogEnder callback writes to the wake pipe. ShowDisplay redraws
 * one progress line on a terminal and prints plain lines otherwise.
 */
#include "updater/terminal/CTerminalFrontEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <utility>

namespace {

constexpr int kBarWidth = 20;
// Used when the output's width cannot be read, for instance when it is no terminal.
constexpr std::size_t kDefaultColumns = 80;

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Stripped(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

const char* KindOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop:
      return "error";
    case MessageIcon::Exclamation:
      return "warning";
    case MessageIcon::Information:
      return "information";
  }
  return "information";
}

std::size_t TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

}  // namespace

// m_interactive needs a valid input descriptor that is a terminal; m_outputIsTerminal picks the
// redrawn progress line over plain lines.
CTerminalFrontEnd::CTerminalFrontEnd(TerminalAnswers answers, CInterruptWatch* interrupts, int inFd,
                                     std::FILE* out, std::FILE* err)
    : m_answers(answers),
      m_interrupts(interrupts),
      m_in(inFd),
      m_out(out),
      m_err(err),
      m_interactive(inFd >= 0 && ::isatty(inFd) == 1),
      m_outputIsTerminal(::isatty(::fileno(out)) == 1) {
  // Without the wake pipe both ends are -1, and the reset-button wait falls back to polling every
  // 100 ms.
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

CTerminalFrontEnd::~CTerminalFrontEnd() {
  // An open progress line is ended first, so later output starts on a fresh line.
  EndProgressLine();
  for (int fd : m_wake) {
    if (fd >= 0) ::close(fd);
  }
}

void CTerminalFrontEnd::Print(const std::string& text) {
  // Every print ends the progress line first, so text never lands after a half-drawn bar.
  EndProgressLine();
  std::fputs(text.c_str(), m_out);
  std::fflush(m_out);
}

void CTerminalFrontEnd::Note(const std::string& text) {
  EndProgressLine();
  std::fprintf(m_err, "flashkeel: %s\n", text.c_str());
  std::fflush(m_err);
}

void CTerminalFrontEnd::PrintHeader(const char* kind) {
  std::string header = std::string("\n") + texts::kCaption;
  if (kind) header += std::string(" [") + kind + "]";
  Print(header + "\n");
}

bool CTerminalFrontEnd::TakeInterrupt() {
  return m_interrupts && m_interrupts->Take();
}

// Complete buffered lines are handed out before any poll, so lines typed ahead are answered
// without blocking. After input ends, an unterminated last line is still returned once, then End.
// A timeout returns Woken, the same as the wake pipe.
CTerminalFrontEnd::Input CTerminalFrontEnd::Wait(bool readInput, int wakeFd, std::string& line,
                                                 int timeoutMs) {
  for (;;) {
    if (readInput) {
      const std::size_t newline = m_pendingInput.find('\n');
      if (newline != std::string::npos) {
        line = m_pendingInput.substr(0, newline);
        m_pendingInput.erase(0, newline + 1);
        return Input::Line;
      }
      if (m_inputEnded) {
        if (m_pendingInput.empty()) return Input::End;
        line = std::exchange(m_pendingInput, {});
        return Input::Line;
      }
    }
    pollfd fds[3];
    nfds_t count = 0;
    const int interruptFd = m_interrupts ? m_interrupts->Fd() : -1;
    if (interruptFd >= 0) fds[count++] = {interruptFd, POLLIN, 0};
    if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
    if (readInput) fds[count++] = {m_in, POLLIN, 0};
    const int ready = ::poll(fds, count, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;  // the handler has written to the pipe
      return Input::End;
    }
    if (ready == 0) return Input::Woken;
    // The interrupt is checked before the other descriptors, so a signal wins when several are
    // ready.
    if (TakeInterrupt()) return Input::Interrupt;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == wakeFd) {
        char drain[16];
        // All wake bytes are drained so one wake is not seen again.
        while (::read(wakeFd, drain, sizeof drain) > 0) {
        }
        return Input::Woken;
      }
      if (fds[i].fd == m_in) {
        char buffer[256];
        const ssize_t n = ::read(m_in, buffer, sizeof buffer);
        if (n > 0) {
          m_pendingInput.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          m_inputEnded = true;
        }
      }
    }
  }
}

// Prints the chosen number as if typed, so a log shows the answer: result Cancel of
// Proceed/Cancel, interrupted, prints "Choice [1-2]: 2 (Cancel, interrupted)". A result matching
// no button prints nothing but is still returned.
int CTerminalFrontEnd::Announce(const DialogTexts& dialog, int result, const std::string& why) {
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
    if (dialog.buttons[i].result == result) {
      Print("Choice [1-" + std::to_string(dialog.buttons.size()) + "]: " + std::to_string(i + 1) + " (" +
            dialog.buttons[i].text + why + ")\n");
      break;
    }
  }
  return result;
}

int CTerminalFrontEnd::Ask(const UpdateQuestion& question) {
  const DialogTexts& dialog = TextsOf(question.dialog);
  PrintHeader(nullptr);
  std::string body;
  for (std::size_t i = 0; i < dialog.texts.size(); ++i) {
    body += dialog.texts[i] + "\n";
    // The Versions dialog puts the current version under its first text and the new one under its
    // second.
    if (question.dialog == UpdateDialog::Versions && i < 2) {
      body += "    " + (i == 0 ? question.currentVersionLine : question.newVersionLine) + "\n";
    }
  }
  Print(body);

  // A dialog with one button is a notice: nothing to decide.
  const std::size_t count = dialog.buttons.size();
  if (count == 1) return dialog.buttons.front().result;

  std::string choices;
  for (std::size_t i = 0; i < count; ++i) {
    choices += "  " + std::to_string(i + 1) + ") " + dialog.buttons[i].text + "\n";
  }
  Print(choices);
  // A signal that came before the question cancels it without prompting.
  if (TakeInterrupt()) return Announce(dialog, dialog.cancelResult, ", interrupted");

  std::optional<int> given;
  std::string option;
  std::string hint;
  switch (question.dialog) {
    case UpdateDialog::Versions:
    case UpdateDialog::NoVersion:
    case UpdateDialog::Downgrade:
      if (m_answers.yes) given = kResultOk;
      option = "--yes";
      hint = "--yes answers Proceed";
      break;
    case UpdateDialog::KeepConfig:
      given = m_answers.keepConfig;
      option = given == kKeepConfigYes ? "--keep-config" : "--replace-config";
      hint = "--keep-config answers Yes, --replace-config answers No";
      break;
    case UpdateDialog::Abort:
      hint = "the download goes on";
      break;
    default:
      break;
  }
  if (given) return Announce(dialog, *given, ", " + option);
  // Unattended with no answering option, the question is cancelled, with a note naming the option
  // that would answer it.
  if (!m_interactive) {
    Note("standard input is not a terminal and no option answers this question, so it is cancelled" +
         (hint.empty() ? std::string() : "; " + hint));
    return Announce(dialog, dialog.cancelResult, "");
  }
  const std::string prompt = "Choice [1-" + std::to_string(count) + "]: ";
  for (;;) {
    Print(prompt);
    std::string line;
    const Input input = Wait(true, -1, line, -1);
    if (input == Input::Interrupt || input == Input::End) {
      Print("\n");
      return Announce(dialog, dialog.cancelResult, input == Input::End ? ", end of input" : ", interrupted");
    }
    // Matches the button number or text, ignoring case and surrounding blanks: "2" and " cancel "
    // both pick the second button of Proceed/Cancel; anything else asks again.
    const std::string answer = Lowered(Stripped(line));
    for (std::size_t i = 0; i < count; ++i) {
      if (answer == std::to_string(i + 1) || answer == Lowered(dialog.buttons[i].text)) {
        return dialog.buttons[i].result;
      }
    }
    Print("Please answer with a number from 1 to " + std::to_string(count) + ".\n");
  }
}

void CTerminalFrontEnd::ShowMessage(const std::string& text, MessageIcon icon) {
  PrintHeader(KindOf(icon));
  Print(text + "\n");
}

int CTerminalFrontEnd::ShowResetButtonDialog(CDialogEnder& ender) {
  const DialogTexts& dialog = TextsOf(UpdateDialog::ResetButton);
  PrintHeader(nullptr);
  std::string body;
  for (const std::string& text : dialog.texts) body += text + "\n";
  Print(body);

  const int wakeWrite = m_wake[1];
  // The subscription, held for this call, writes a byte to the wake pipe when the dialog ends,
  // which wakes Wait.
  const CDialogEnder::Subscription subscription = ender.OnEnd([wakeWrite](int) {
    const char byte = 1;
    (void)!::write(wakeWrite, &byte, 1);
  });
  auto ended = [&] { return ender.Result().has_value(); };
  auto cancelled = [&](const char* why) {
    Print(std::string("Cancelled") + why + ".\n");
    return dialog.cancelResult;
  };
  auto answered = [&] {
    Print("The remote's boot loader has answered.\n");
    return *ender.Result();
  };

  // A dialog that already ended returns its result before any interrupt is checked.
  if (ended()) return answered();
  if (TakeInterrupt()) return cancelled(", interrupted");
  if (m_answers.repairOk) {
    Print("Waiting for the remote's boot loader (--repair-ok).\n");
  } else if (!m_interactive) {
    Note(
        "standard input is not a terminal and no option answers the reset-button dialog, so it is cancelled; "
        "--repair-ok waits for the remote's boot loader");
    return cancelled("");
  } else {
    Print("  1) " + dialog.buttons.front().text +
          "\nThe update goes on by itself once the remote's boot loader answers.\n");
  }
  // With --repair-ok no input is read, so only the remote's answer or a signal ends the wait.
  const bool readInput = !m_answers.repairOk;
  bool prompted = false;
  while (!ended()) {
    if (readInput && !prompted) {
      Print("Choice [1]: ");
      prompted = true;
    }
    std::string line;
    // Without the wake pipe, a look at the dialog's state every 100 ms.
    const Input input = Wait(readInput, m_wake[0], line, m_wake[0] >= 0 ? -1 : 100);
    if (input == Input::Woken) continue;
    if (input == Input::Interrupt || input == Input::End) {
      if (prompted) Print("\n");
      return cancelled(input == Input::End ? ", end of input" : ", interrupted");
    }
    // After a wrong answer the prompt is printed again on the next pass.
    prompted = false;
    const std::string answer = Lowered(Stripped(line));
    if (answer == "1" || answer == Lowered(dialog.buttons.front().text)) return cancelled("");
    Print("Please answer 1 to cancel, or wait for the remote.\n");
  }
  if (prompted) Print("\n");
  return answered();
}

void CTerminalFrontEnd::EnableButtons(bool enabled) {
  // Disabled buttons mean an update runs; enabling again clears the remembered lines so the next
  // update prints its status from scratch.
  m_running = !enabled;
  if (enabled) {
    EndProgressLine();
    m_printedStatus.clear();
    m_printedJob.clear();
    m_printedStep = -1;
  }
}

void CTerminalFrontEnd::SetTimer(unsigned periodMs) {
  m_timerMs = periodMs;
}

void CTerminalFrontEnd::ShowDisplay(const UpdateDisplay& display) {
  // The display belongs to a running update; when idle, the final message
  // has said it all.
  if (!m_running) return;
  const bool changed = !(display == m_display);
  m_display = display;
  if (m_outputIsTerminal) {
    // Redraws only when the display changed or no line is showing, as after a message ended it.
    if (changed || !m_progressLineShown) DrawProgress();
    return;
  }
  if (!display.statusLine.empty() && display.statusLine != m_printedStatus) {
    m_printedStatus = display.statusLine;
    std::fprintf(m_out, "%s\n", display.statusLine.c_str());
  }
  // Plain output repeats the job line once per ten percent: progress 31, 35, 42 prints 31 and 42.
  const int step = display.progress / 10;
  if (!display.jobLine.empty() && (display.jobLine != m_printedJob || step != m_printedStep)) {
    m_printedJob = display.jobLine;
    m_printedStep = step;
    if (display.progress > 0) {
      std::fprintf(m_out, "%s %d%%\n", display.jobLine.c_str(), display.progress);
    } else {
      std::fprintf(m_out, "%s\n", display.jobLine.c_str());
    }
  }
  std::fflush(m_out);
}

void CTerminalFrontEnd::DrawProgress() {
  // Twenty cells: progress 37 gives 37*20/100 = 7 '#' and 13 '.', and "37%" is padded
  // right-aligned to four columns.
  const int filled = m_display.progress * kBarWidth / 100;
  std::string line;
  if (!m_display.jobLine.empty()) line += m_display.jobLine + " ";
  line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
  const std::string percent = std::to_string(m_display.progress) + "%";
  line += std::string(4 - std::min<std::size_t>(4, percent.size()), ' ') + percent;
  if (!m_display.statusLine.empty()) line += "  " + m_display.statusLine;
  // One column short of the width, so the terminal never wraps the line.
  const std::size_t columns = TerminalColumns(::fileno(m_out));
  // An 80-column terminal gets at most 79 characters.
  if (line.size() >= columns) line.resize(columns > 1 ? columns - 1 : 0);
  // "\r" returns to the line's start and "\033[K" erases what a longer earlier line left.
  std::fprintf(m_out, "\r%s\033[K", line.c_str());
  std::fflush(m_out);
  m_progressLineShown = true;
}

void CTerminalFrontEnd::EndProgressLine() {
  if (!m_progressLineShown) return;
  std::fputs("\n", m_out);
  std::fflush(m_out);
  m_progressLineShown = false;
}

bool CTerminalFrontEnd::WaitForInterrupt(std::chrono::nanoseconds limit) {
  const int fd = m_interrupts ? m_interrupts->Fd() : -1;
  // The limit is rounded up to milliseconds and capped at 60 s: 1.2 ms waits 2 ms. Without a watch
  // it just sleeps and returns false; with one, a signal ends the wait early.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  const int timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
  if (fd < 0) {
    ::poll(nullptr, 0, timeout);
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, timeout);
  return TakeInterrupt();
}
