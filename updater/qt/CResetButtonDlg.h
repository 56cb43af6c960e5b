// The reset-button dialog (257): a picture of the back of the remote with an
// arrow at the reset button, the two texts that ask for a press of it, and
// Cancel. It closes by itself when the workflow ends it (the boot loader has
// answered).
#pragma once

#include <QLabel>

#include "updater/qt/CConfirmationDlg.h"
#include "updater/workflow/CDialogEnder.h"

class CResetButtonDlg : public CConfirmationDlg {
 public:
  explicit CResetButtonDlg(QWidget* owner);

  // Shows the dialog modally until the user cancels it (kResultCancel) or
  // `ender` ends it, from any thread, with its result; returns at once when
  // `ender` has ended already. The end reaches the dialog on this thread.
  int ExecUntilEnded(CDialogEnder& ender);

  const QLabel& Picture() const { return *m_picture; }

 private:
  QLabel* m_picture;
};
