/*
 * Builds the about box once, in its constructor: a fixed-size column holding a row with the icon
 * and the name-and-version label, then an OK button that accepts the dialog. Margins, spacing and
 * the button size come from dialog units of the dialog's own font, so they follow the font. The
 * version is read from the file at programPath when the box is built.
 */
#include "updater/qt/CAboutDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "updater/qt/CDialogUnits.h"
#include "updater/qt/FileVersion.h"
#include "updater/qt/UpdaterImages.h"
#include "updater/workflow/UpdateTexts.h"

namespace {

// Dialog units.
constexpr int kMargin = 7;
constexpr int kIconSize = 20;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* owner, const std::string& programPath)
    : QDialog(owner), m_line(new QLabel(this)) {
  setObjectName("CAboutDlg");
  setWindowTitle(QString::fromUtf8(texts::kCaption));
  const CDialogUnits units(font());

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(units.X(kMargin), units.Y(kMargin), units.X(kMargin), units.Y(kMargin));
  outer->setSpacing(units.Y(kMargin));
  outer->setSizeConstraint(QLayout::SetFixedSize);

  auto* row = new QHBoxLayout;
  row->setSpacing(units.X(kMargin));
  auto* icon = new QLabel(this);
  // The smaller of the two scaled sizes keeps the icon square; for example, X(20) = 30 and Y(20) =
  // 40 give a 30-pixel icon.
  const int iconSize = std::min(units.X(kIconSize), units.Y(kIconSize));
  icon->setPixmap(UpdaterIcon().pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignTop);
  m_line->setObjectName("control1007");
  // Plain text, so a version string is never taken for rich-text markup.
  m_line->setTextFormat(Qt::PlainText);
  m_line->setText(QString::fromStdString(NameAndVersion(texts::kCaption, ReadFileVersion(programPath))));
  row->addWidget(m_line, 1, Qt::AlignVCenter);
  outer->addLayout(row);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setMinimumSize(units.X(kButtonWidth), units.Y(kButtonHeight));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  outer->addWidget(ok, 0, Qt::AlignRight);
}
