/*
 * Builds the reset-button dialog with a custom body: a picture sized in the font's vertical units
 * goes before the texts, above the base class's buttons. ExecUntilEnded runs the dialog modally
 * while a CDialogEnder may end it from another thread. That thread wakes this one through
 * CThreadWake, which reads the ender's result and closes the dialog with it.
 */
#include "updater/qt/CResetButtonDlg.h"

#include "updater/qt/CThreadWake.h"
#include "updater/qt/UpdaterImages.h"

namespace {

// The picture's height, dialog units.
constexpr int kPictureHeight = 100;

}  // namespace

CResetButtonDlg::CResetButtonDlg(QWidget* owner)
    : CConfirmationDlg(UpdateDialog::ResetButton, owner, Body::Custom), m_picture(new QLabel(this)) {
  setObjectName("CResetButtonDlg");
  m_picture->setObjectName("picture140");
  m_picture->setPixmap(RemoteBackPicture(Units().Y(kPictureHeight), devicePixelRatioF()));
  m_picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  ContentRow().insertWidget(0, m_picture);
  for (const std::string& text : TextsOf(UpdateDialog::ResetButton).texts) {
    BodyColumn().addWidget(NewTextLabel(text));
  }
  BodyColumn().addStretch(1);
}

int CResetButtonDlg::ExecUntilEnded(CDialogEnder& ender) {
  // Checked before exec, so an end that came before the subscription existed still returns its
  // result.
  if (const std::optional<int> ended = ender.Result()) return *ended;
  CThreadWake wake([this, &ender] {
    if (const std::optional<int> ended = ender.Result()) done(*ended);
  });
  // Goes before `wake`: from then on no thread reaches it.
  const CDialogEnder::Subscription subscription = ender.OnEnd([&wake](int) { wake.Wake(); });
  return exec();
}
