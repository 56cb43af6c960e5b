/*
 * Builds the updater's one-button message box for a text and a message icon, without showing it.
 * The caller owns the box and decides how it is shown.
 */
#include "updater/windows/UpdaterMessageBox.h"

#include <QPushButton>

#include "updater/UpdateTexts.h"

namespace {

// The fallback after the switch covers values outside the three listed enumerators.
QMessageBox::Icon QtIconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop:
      return QMessageBox::Critical;
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageIcon::Information:
      return QMessageBox::Information;
  }
  return QMessageBox::Information;
}

}  // namespace

std::unique_ptr<QMessageBox> NewUpdaterMessageBox(const std::string& text, MessageIcon icon, QWidget* owner) {
  auto box = std::make_unique<QMessageBox>(owner);
  box->setObjectName("MessageBox");
  box->setWindowTitle(QString::fromUtf8(texts::kCaption));
  box->setIcon(QtIconOf(icon));
  // Plain text keeps markup-like characters in messages from being read as rich text.
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromUtf8(text));
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  // The one OK button is both default and escape button, so Enter and Esc both close the box with
  // it.
  box->setEscapeButton(ok);
  return box;
}
