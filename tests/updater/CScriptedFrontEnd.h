// A front end double for the update workflow: answers each dialog as told,
// and records what it was asked and shown, in a timeline (the library
// double's, or any other) and in lists of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CScriptedLibrary.h"
#include "updater/workflow/IUpdateFrontEnd.h"

class CScriptedFrontEnd : public IUpdateFrontEnd {
 public:
  using Timeline = std::function<void(const std::string&)>;

  explicit CScriptedFrontEnd(CScriptedLibrary& timeline)
      : m_record([&timeline](const std::string& entry) { timeline.Record(entry); }) {}
  explicit CScriptedFrontEnd(Timeline record) : m_record(std::move(record)) {}

  // The answer to each dialog; a dialog not listed gets its default button
  // (Proceed, Yes).
  std::map<UpdateDialog, int> answers;
  // The reset-button dialog: cancelled by the user at once, or left for the
  // workflow to end. `onResetShown` runs once it is up (the test's hand on
  // the remote).
  bool cancelResetDialog = false;
  std::function<void()> onResetShown;

  // What happened, in order.
  std::vector<UpdateQuestion> questions;
  std::vector<std::pair<std::string, MessageIcon>> messages;
  std::vector<UpdateDisplay> displays;
  std::vector<unsigned> timers;
  std::vector<bool> buttons;
  std::vector<int> resetResults;
  bool mainWindowClosed = false;

  std::vector<int> QuestionIds() const {
    std::vector<int> ids;
    for (const UpdateQuestion& q : questions) ids.push_back(static_cast<int>(q.dialog));
    return ids;
  }

  int Ask(const UpdateQuestion& question) override {
    questions.push_back(question);
    m_record("ask " + std::to_string(static_cast<int>(question.dialog)));
    const auto found = answers.find(question.dialog);
    return found != answers.end() ? found->second : TextsOf(question.dialog).defaultResult;
  }

  void ShowMessage(const std::string& text, MessageIcon icon) override {
    messages.emplace_back(text, icon);
    m_record("message " + text);
  }

  void ShowDisplay(const UpdateDisplay& display) override { displays.push_back(display); }
  void EnableButtons(bool enabled) override { buttons.push_back(enabled); }
  void SetTimer(unsigned periodMs) override { timers.push_back(periodMs); }
  void CloseMainWindow() override { mainWindowClosed = true; }

  int ShowResetButtonDialog(CDialogEnder& ender) override {
    m_record("reset-dialog shown");
    int result = kResultCancel;
    if (!cancelResetDialog) {
      std::mutex lock;
      std::condition_variable ended;
      std::optional<int> given;
      const auto subscription = ender.OnEnd([&](int value) {
        std::lock_guard<std::mutex> guard(lock);
        given = value;
        ended.notify_all();
      });
      if (onResetShown) onResetShown();
      std::unique_lock<std::mutex> guard(lock);
      // A generous bound instead of a hang when the workflow never ends it.
      if (ended.wait_for(guard, std::chrono::seconds(20), [&] { return given.has_value(); })) result = *given;
    }
    resetResults.push_back(result);
    m_record("reset-dialog result " + std::to_string(result));
    return result;
  }

 private:
  Timeline m_record;
};
