/*
 * Builds the versions dialog's body from its texts: two group boxes, each holding one plain-text
 * label, and a closing text line below them. The public version strings are copied into the labels
 * each time the dialog is shown, so they may be set any time after construction.
 */
#include "updater/qt/CVersionsDlg.h"

#include <QGroupBox>

namespace {

// The group's inner margin, dialog units.
constexpr int kGroupMargin = 5;

}  // namespace

CVersionsDlg::CVersionsDlg(QWidget* owner) : CConfirmationDlg(UpdateDialog::Versions, owner, Body::Custom) {
  setObjectName("CVersionsDlg");
  const DialogTexts& dialogTexts = TextsOf(UpdateDialog::Versions);
  auto group = [&](const std::string& title, const char* controlName) {
    auto* box = new QGroupBox(QString::fromUtf8(title), this);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(Units().X(kGroupMargin), Units().Y(kGroupMargin), Units().X(kGroupMargin),
                              Units().Y(kGroupMargin));
    auto* line = new QLabel(box);
    line->setTextFormat(Qt::PlainText);
    line->setObjectName(controlName);
    inner->addWidget(line);
    BodyColumn().addWidget(box);
    return line;
  };
  // The first two texts are the group titles and the third the closing line; at() throws when the
  // Versions texts hold fewer than three.
  m_deviceVersionLabel = group(dialogTexts.texts.at(0), "control1012");
  m_newVersionLabel = group(dialogTexts.texts.at(1), "control1011");
  BodyColumn().addWidget(NewTextLabel(dialogTexts.texts.at(2)));
}

void CVersionsDlg::setVisible(bool visible) {
  // The labels are filled before the base class shows the dialog; hiding leaves them unchanged.
  if (visible) {
    m_deviceVersionLabel->setText(QString::fromUtf8(m_deviceVersion));
    m_newVersionLabel->setText(QString::fromUtf8(m_newVersion));
  }
  CConfirmationDlg::setVisible(visible);
}
