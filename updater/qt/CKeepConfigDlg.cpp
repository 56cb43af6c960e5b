/*
 * Records the pressed button's answer in m_result and closes the dialog as OK or cancel, treating
 * Esc like Cancel.
 */
#include "updater/qt/CKeepConfigDlg.h"

CKeepConfigDlg::CKeepConfigDlg(QWidget* owner) : CConfirmationDlg(UpdateDialog::KeepConfig, owner) {
  setObjectName("CKeepConfigDlg");
}

void CKeepConfigDlg::ButtonClicked(int result) {
  m_result = result;
  done(result == kKeepConfigCancel ? kResultCancel : kResultOk);
}

void CKeepConfigDlg::reject() {
  m_result = kKeepConfigCancel;
  done(kResultCancel);
}
