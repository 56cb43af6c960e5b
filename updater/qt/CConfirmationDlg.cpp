/*
 * Builds a confirmation dialog from the texts and buttons that TextsOf gives for its dialog
 * number. The layout is a fixed-size column with a content row (the texts, or what a subclass adds
 * with Body::Custom) above a right-aligned row of buttons. A click calls the virtual ButtonClicked
 * with that button's result, and by default this closes the dialog with it. reject turns Esc and
 * the close box into the dialog's cancel result. m_buttons pairs each button with its result, so
 * ButtonFor can find it later.
 */
#include "updater/qt/CConfirmationDlg.h"

#include <QApplication>

namespace {

// Layout of the confirmation dialogs, in dialog units.
constexpr int kMargin = 7;
constexpr int kSpacing = 7;
constexpr int kTextWidth = 210;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;

}  // namespace

CConfirmationDlg::CConfirmationDlg(UpdateDialog dialog, QWidget* owner)
    : CConfirmationDlg(dialog, owner, Body::Texts) {}

CConfirmationDlg::CConfirmationDlg(UpdateDialog dialog, QWidget* owner, Body body)
    : QDialog(owner), m_dialog(dialog), m_units(font()) {
  setObjectName("CConfirmationDlg");
  setWindowTitle(QString::fromUtf8(texts::kCaption));
  const DialogTexts& dialogTexts = TextsOf(dialog);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(m_units.X(kMargin), m_units.Y(kMargin), m_units.X(kMargin), m_units.Y(kMargin));
  outer->setSpacing(m_units.Y(kSpacing));
  // Sized by its contents, not by the user.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  m_contentRow = new QHBoxLayout;
  m_contentRow->setSpacing(m_units.X(kSpacing));
  m_bodyColumn = new QVBoxLayout;
  m_bodyColumn->setSpacing(m_units.Y(kSpacing));
  m_contentRow->addLayout(m_bodyColumn);
  outer->addLayout(m_contentRow);
  // With Body::Custom the column stays empty here, for the subclass constructor to fill.
  if (body == Body::Texts) {
    for (const std::string& text : dialogTexts.texts) m_bodyColumn->addWidget(NewTextLabel(text));
  }

  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(m_units.X(kButtonGap));
  buttonRow->addStretch(1);
  for (const DialogButton& button : dialogTexts.buttons) {
    auto* push = new QPushButton(QString::fromUtf8(button.text), this);
    push->setMinimumSize(m_units.X(kButtonWidth), m_units.Y(kButtonHeight));
    const int result = button.result;
    // The result is captured by value, so each button reports its own. The call is virtual, so
    // subclasses such as CKeepConfigDlg see it first.
    connect(push, &QPushButton::clicked, this, [this, result] { ButtonClicked(result); });
    if (result == dialogTexts.defaultResult) {
      push->setDefault(true);
      push->setFocus();
    }
    m_buttons.emplace_back(push, result);
    buttonRow->addWidget(push);
  }
  outer->addLayout(buttonRow);
}

QPushButton* CConfirmationDlg::ButtonFor(int result) const {
  // A linear search in button order; when two buttons share a result, the first one wins.
  for (const auto& [button, buttonResult] : m_buttons) {
    if (buttonResult == result) return button;
  }
  return nullptr;
}

QLabel* CConfirmationDlg::NewTextLabel(const std::string& text, QWidget* parent) {
  // Without a parent the label belongs to the dialog, so Qt deletes it together with the dialog.
  auto* label = new QLabel(QString::fromUtf8(text), parent ? parent : this);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // Fixed in both directions: a layout asks a word-wrapped label for its
  // height at the column's width, which may be wider than the label.
  const int width = m_units.X(kTextWidth);
  label->setFixedSize(width, label->heightForWidth(width));
  return label;
}

void CConfirmationDlg::ButtonClicked(int result) {
  done(result);
}

void CConfirmationDlg::reject() {
  // Looks the texts up again by m_dialog, because the cancel result is not stored in the dialog.
  done(TextsOf(m_dialog).cancelResult);
}
