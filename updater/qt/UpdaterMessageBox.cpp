#include "updater/qt/UpdaterMessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

#include "updater/workflow/UpdateTexts.h"

namespace {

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
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromUtf8(text));
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  // As wide as its caption needs, as a short message would otherwise cut
  // it off in the title bar: an empty row as wide as the caption, with room
  // for the window's icon and buttons beside it.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int width =
        QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 6 * QFontMetrics(titleFont).height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  return box;
}
