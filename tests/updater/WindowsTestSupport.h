// What the tests of the updater's windows share: readable QString failures,
// the dialogs' object names, scaled times, a watch on what is painted and a
// bounded wait that keeps the event loop running.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <functional>
#include <ostream>
#include <utility>

#include "platform/Clock.h"
#include "updater/workflow/UpdateTexts.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace windows_test {

constexpr int kWaitMs = 20000;

inline QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The object name of a dialog's window class.
inline QString NameOf(UpdateDialog dialog) {
  switch (dialog) {
    case UpdateDialog::NotCompatible:
      return "CNotCompatibleDlg";
    case UpdateDialog::Versions:
      return "CVersionsDlg";
    case UpdateDialog::NoVersion:
      return "CNoVersionDlg";
    case UpdateDialog::Downgrade:
      return "CDowngradeDlg";
    case UpdateDialog::KeepConfig:
      return "CKeepConfigDlg";
    case UpdateDialog::Abort:
      return "CAbortDlg";
    case UpdateDialog::ResetButton:
      return "CResetButtonDlg";
  }
  return {};
}

// A fixed wait of the program, as QORCOM_TIME_SCALE makes it.
inline int ScaledMs(unsigned ms) {
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(qor::platform::ScaledDuration(ms)).count());
}

// Calls `painted` with each control it watches whenever that control is
// painted: what the user saw, and when.
class CPaintWatch : public QObject {
 public:
  explicit CPaintWatch(std::function<void(QObject&)> painted) : m_painted(std::move(painted)) {}
  void Watch(QWidget& widget) { widget.installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) m_painted(*watched);
    return false;
  }

 private:
  std::function<void(QObject&)> m_painted;
};

// Runs the event loop until `condition` holds; false after `limitMs`.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = kWaitMs) {
  return QTest::qWaitFor(condition, limitMs);
}

}  // namespace windows_test
