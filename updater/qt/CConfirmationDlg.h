// The updater's confirmation dialogs: the texts of their dialog number and
// their buttons in the order given (UpdateTexts), each button closing the
// dialog with its result; Esc and the close box give the dialog's cancel
// result. Every one is titled with the updater's caption and is modal to its
// owner when run with exec().
//
// CNotCompatibleDlg (130), CNoVersionDlg (141), CDowngradeDlg (142) and
// CAbortDlg (145) are the plain ones below; CVersionsDlg (133),
// CKeepConfigDlg (144) and CResetButtonDlg (257) build on this class.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "updater/qt/CDialogUnits.h"
#include "updater/workflow/UpdateTexts.h"

class CConfirmationDlg : public QDialog {
 public:
  // A dialog showing every text of `dialog` from top to bottom.
  CConfirmationDlg(UpdateDialog dialog, QWidget* owner);

  UpdateDialog Dialog() const { return m_dialog; }
  // The button that gives `result`; null when there is none.
  QPushButton* ButtonFor(int result) const;

  // Esc and the close box.
  void reject() override;

 protected:
  enum class Body { Texts, Custom };
  // With Body::Custom the subclass fills ContentRow() and BodyColumn().
  CConfirmationDlg(UpdateDialog dialog, QWidget* owner, Body body);

  // The row above the buttons: a picture may go first, then the column of
  // texts.
  QHBoxLayout& ContentRow() { return *m_contentRow; }
  QVBoxLayout& BodyColumn() { return *m_bodyColumn; }
  const CDialogUnits& Units() const { return m_units; }
  // A plain-text label, word-wrapped to the width of the text column.
  QLabel* NewTextLabel(const std::string& text, QWidget* parent = nullptr);

  // A button was pressed; closes the dialog with its result.
  virtual void ButtonClicked(int result);

 private:
  UpdateDialog m_dialog;
  CDialogUnits m_units;
  QHBoxLayout* m_contentRow = nullptr;
  QVBoxLayout* m_bodyColumn = nullptr;
  std::vector<std::pair<QPushButton*, int>> m_buttons;
};

// "This firmware update is not compatible with the connected touchscreen remote." and OK.
class CNotCompatibleDlg : public CConfirmationDlg {
 public:
  explicit CNotCompatibleDlg(QWidget* owner) : CConfirmationDlg(UpdateDialog::NotCompatible, owner) {
    setObjectName("CNotCompatibleDlg");
  }
};

// The firmware version could not be read: Proceed (repair) or Cancel.
class CNoVersionDlg : public CConfirmationDlg {
 public:
  explicit CNoVersionDlg(QWidget* owner) : CConfirmationDlg(UpdateDialog::NoVersion, owner) {
    setObjectName("CNoVersionDlg");
  }
};

// The package is older than the remote's firmware: Proceed or Cancel.
class CDowngradeDlg : public CConfirmationDlg {
 public:
  explicit CDowngradeDlg(QWidget* owner) : CConfirmationDlg(UpdateDialog::Downgrade, owner) {
    setObjectName("CDowngradeDlg");
  }
};

// Exit while an update runs: "Abort Download" (OK) or "Continue Download" (cancel).
class CAbortDlg : public CConfirmationDlg {
 public:
  explicit CAbortDlg(QWidget* owner) : CConfirmationDlg(UpdateDialog::Abort, owner) {
    setObjectName("CAbortDlg");
  }
};
