// Answers the windows' modal dialogs as they come up, the way a user would:
// a timer looks at the active modal window every few milliseconds and, when
// it is the dialog the next step names, runs that step's action on it. The
// action runs from a single-shot timer of its own, so that an action which
// opens further modal dialogs (a click on Start) does not stop the driver.
//
// A modal dialog that no step expects is recorded and closed with Esc, so a
// test fails instead of hanging; the main window (CUpdaterDlg) is left alone.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class CModalDriver {
 public:
  using Action = std::function<void(QDialog&)>;

  // What a dialog showed when it came up.
  struct Seen {
    QString name;  // object name: "CVersionsDlg", "MessageBox", ...
    QString title;
    QStringList texts;  // the visible labels' texts and group titles, top to bottom (a message box: its text)
    QStringList buttons;  // the push buttons' texts, left to right
    int icon = -1;        // a message box's QMessageBox::Icon
    QStringList clipped;  // texts of labels too small for them
  };

  CModalDriver();

  // The next dialog to come up is `name`; `action` answers it.
  void Expect(const QString& name, Action action);
  bool Done() const { return m_steps.empty(); }
  // Forgets the steps left and what was seen.
  void Clear();

  static Action Click(const QString& buttonText);
  static Action Key(int key);
  static Action CloseBox();
  // Runs `then` after `action`.
  static Action Then(Action action, std::function<void(QDialog&)> then);

  std::vector<Seen> seen;
  QStringList unexpected;

 private:
  struct Step {
    QString name;
    Action action;
  };

  void Poll();
  static Seen Look(QDialog& dialog);

  QTimer m_timer;
  std::deque<Step> m_steps;
  QPointer<QDialog> m_acting;  // the dialog whose action is scheduled
};
