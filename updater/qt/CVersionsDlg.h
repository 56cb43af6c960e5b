// The versions dialog (133): the remote's firmware version and the package's,
// each in its group, and "Do you want to proceed the update of your
// touchscreen remote?" with Proceed (OK) and Cancel.
#pragma once

#include <QLabel>
#include <string>

#include "updater/qt/CConfirmationDlg.h"

class CVersionsDlg : public CConfirmationDlg {
 public:
  explicit CVersionsDlg(QWidget* owner);

  // The two version lines, filled before the dialog is shown; the labels
  // take them when it is shown, before its size is worked out.
  std::string m_deviceVersion;  // control 1012
  std::string m_newVersion;     // control 1011

  void setVisible(bool visible) override;

 private:
  QLabel* m_deviceVersionLabel;
  QLabel* m_newVersionLabel;
};
