/*
 * Answers modal dialogs from a timer started in the constructor that fires every few milliseconds,
 * so it only runs while an event loop (including a dialog's own nested one) is turning. On each
 * tick Poll takes the active modal widget: if its object name matches the front step, it records
 * what the dialog shows with Look, marks the dialog as answered and runs the step's action later
 * from a zero-delay single shot. A dialog that matches no step is recorded, added to `unexpected`
 * and rejected; answered dialogs and CUpdaterDlg are left alone.
 */
#include "CModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <utility>

namespace {

constexpr int kPollMs = 5;
// Property set on a dialog once its step ran, so a dialog that is still visible on a later tick is
// not taken for an unexpected one.
constexpr const char* kHandled = "modalDriverHandled";

// findChildren searches all descendants; isVisibleTo judges visibility relative to the dialog, so
// a child hidden itself or under a hidden group drops out even before the dialog is shown.
template <typename T>
std::vector<T*> VisibleChildren(QWidget& parent) {
  std::vector<T*> found;
  for (T* child : parent.findChildren<T*>()) {
    if (child->isVisibleTo(&parent)) found.push_back(child);
  }
  return found;
}

}  // namespace

CModalDriver::CModalDriver() {
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
  m_timer.start(kPollMs);
}

// Leaves `m_acting` and the answered marks on dialogs untouched.
void CModalDriver::Clear() {
  m_steps.clear();
  seen.clear();
  unexpected.clear();
}

void CModalDriver::Expect(const QString& name, Action action) {
  m_steps.push_back({name, std::move(action)});
}

CModalDriver::Action CModalDriver::Click(const QString& buttonText) {
  return [buttonText](QDialog& dialog) {
    // The first visible button whose text equals `buttonText` exactly gets the click.
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
      if (button->text() == buttonText && button->isVisible()) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    // No such button: the step fails visibly, and the dialog goes.
    dialog.setProperty("driverMissingButton", buttonText);
    dialog.reject();
  };
}

CModalDriver::Action CModalDriver::Key(int key) {
  return [key](QDialog& dialog) { QTest::keyClick(&dialog, static_cast<Qt::Key>(key)); };
}

CModalDriver::Action CModalDriver::CloseBox() {
  return [](QDialog& dialog) { dialog.close(); };
}

CModalDriver::Action CModalDriver::Then(Action action, std::function<void(QDialog&)> then) {
  return [action = std::move(action), then = std::move(then)](QDialog& dialog) {
    action(dialog);
    then(dialog);
  };
}

CModalDriver::Seen CModalDriver::Look(QDialog& dialog) {
  Seen seen;
  seen.name = dialog.objectName();
  seen.title = dialog.windowTitle();
  // A message box reports only its main text, so its `clipped` list stays empty.
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    seen.texts << box->text();
    seen.icon = box->icon();
  } else {
    std::vector<std::pair<int, QString>> texts;
    for (QLabel* label : VisibleChildren<QLabel>(dialog)) {
      if (label->text().isEmpty()) continue;
      texts.emplace_back(label->mapTo(&dialog, QPoint()).y(), label->text());
      // A label is clipped when it needs more height than it has, or when it is unwrapped and its
      // preferred width exceeds its width; e.g. an unwrapped label 200 wide with a size hint 240
      // wide.
      const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      if (needed > label->height() || (!label->wordWrap() && label->sizeHint().width() > label->width())) {
        seen.clipped << label->text();
      }
    }
    for (QGroupBox* group : VisibleChildren<QGroupBox>(dialog)) {
      texts.emplace_back(group->mapTo(&dialog, QPoint()).y(), group->title());
    }
    // Stable, so texts on the same row keep the order findChildren gave them.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& text : texts) seen.texts << text.second;
  }
  std::vector<QPushButton*> buttons = VisibleChildren<QPushButton>(dialog);
  std::stable_sort(buttons.begin(), buttons.end(), [&](QPushButton* a, QPushButton* b) {
    return a->mapTo(&dialog, QPoint()).x() < b->mapTo(&dialog, QPoint()).x();
  });
  for (QPushButton* button : buttons) seen.buttons << button->text();
  return seen;
}

void CModalDriver::Poll() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  // Nothing up, or an action still to run.
  if (!dialog || !dialog->isVisible() || m_acting) return;
  // Only the front step can match; a dialog with another name falls through and counts as
  // unexpected.
  if (!m_steps.empty() && m_steps.front().name == dialog->objectName()) {
    Action action = std::move(m_steps.front().action);
    m_steps.pop_front();
    seen.push_back(Look(*dialog));
    dialog->setProperty(kHandled, true);
    m_acting = dialog;
    // With the dialog as context, the action is dropped if the dialog is deleted before it fires.
    // `m_acting` is cleared before the action runs, so dialogs the action opens are polled again.
    QTimer::singleShot(0, dialog, [this, dialog, action = std::move(action)] {
      m_acting = nullptr;
      action(*dialog);
    });
    return;
  }
  // A dialog that was answered and waits to close by itself, or the main window.
  if (dialog->property(kHandled).toBool() || dialog->objectName() == QLatin1String("CUpdaterDlg")) return;
  seen.push_back(Look(*dialog));
  unexpected << dialog->objectName();
  dialog->reject();
}
