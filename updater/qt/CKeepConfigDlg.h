// The keep-configuration dialog (144): "Do you want to keep your current
// configuration file?" with Yes (the default button), No and Cancel.
//
// The answer is m_result, not the dialog's own result: 1 for Yes, 2 for No,
// 0 for Cancel, Esc and the close box. Yes and No close the dialog as OK,
// the others as cancel.
#pragma once

#include "updater/qt/CConfirmationDlg.h"

class CKeepConfigDlg : public CConfirmationDlg {
 public:
  explicit CKeepConfigDlg(QWidget* owner);

  int m_result = kKeepConfigCancel;

  void reject() override;

 protected:
  void ButtonClicked(int result) override;
};
