// The about box: the icon, "CorvinMax NG Firmware Updater" with the file
// version of the program (major.minor.build, 0.0.0 when it can't be read),
// and OK.
#pragma once

#include <QDialog>
#include <QLabel>
#include <string>

class CAboutDlg : public QDialog {
 public:
  // Reads the version from `programPath`, the running program by default.
  explicit CAboutDlg(QWidget* owner, const std::string& programPath = "/proc/self/exe");

  // Control 1007: the name-and-version line.
  QString NameAndVersionLine() const { return m_line->text(); }

 private:
  QLabel* m_line;
};
