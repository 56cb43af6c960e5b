// Screenshots of every window of the updater, for the documentation: the
// main window idle and during an update, each dialog, the about box and the
// message boxes, taken offscreen from the real windows on the scripted
// library. Each picture gets a plain title bar with the window's icon and
// title, as a window manager would draw it.
//
//   flashkeel-screenshots OUTPUT-FOLDER
//
// Exit status 0 when every picture was written, 1 otherwise.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <functional>

#include "CModalDriver.h"
#include "CScriptedLibrary.h"
#include "PackageBuilder.h"
#include "ScratchDir.h"
#include "updater/package/CUpdatePackage.h"
#include "updater/qt/CAboutDlg.h"
#include "updater/qt/CConfirmationDlg.h"
#include "updater/qt/CResetButtonDlg.h"
#include "updater/qt/CUpdaterDlg.h"
#include "updater/qt/UpdaterImages.h"
#include "updater/qt/UpdaterMessageBox.h"

namespace {

// Height of the drawn title bar, in logical pixels.
constexpr int kTitleHeight = 28;
// Limit for each wait on the update, in milliseconds.
constexpr int kWaitMs = 20000;

// The window's content under a title bar, in a thin frame.
QImage Framed(QWidget& window) {
  window.ensurePolished();
  const QPixmap content = window.grab();
  // The grab is in device pixels, and dividing by the ratio gives the logical size: an 800x600
  // window at ratio 2 grabs 1600x1200 and gives an 802 by 629 frame (1 pixel left, right and
  // bottom, 28 on top).
  const qreal ratio = content.devicePixelRatio();
  const QSize size(qRound(content.width() / ratio) + 2, qRound(content.height() / ratio) + kTitleHeight + 1);
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  // With the ratio set on the image, everything painted below uses logical coordinates.
  image.setDevicePixelRatio(ratio);
  image.fill(QColor("#3c4248"));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The frame colour filled first stays visible as the 1-pixel border around the title bar and the
  // content.
  painter.fillRect(QRect(1, 1, size.width() - 2, kTitleHeight - 1), QColor("#2b3036"));
  // A window without its own icon gets the updater's icon.
  const QIcon icon = window.windowIcon().isNull() ? UpdaterIcon() : window.windowIcon();
  // (28 - 16) / 2 = 6 centres the 16-pixel icon vertically.
  painter.drawPixmap(8, (kTitleHeight - 16) / 2, icon.pixmap(16, 16));
  QFont title = window.font();
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(QColor("#eef1f4"));
  // The text box starts after the icon and stops 32 pixels short of the right edge, leaving room
  // for the close cross.
  painter.drawText(QRect(32, 0, size.width() - 64, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   window.windowTitle());
  painter.setPen(QPen(QColor("#c9d0d6"), 1.6));
  // The cross is two 8-pixel diagonals centred 20 pixels from the right edge, halfway down the
  // title bar.
  const int x = size.width() - 20;
  const int y = kTitleHeight / 2;
  painter.drawLine(x - 4, y - 4, x + 4, y + 4);
  painter.drawLine(x - 4, y + 4, x + 4, y - 4);
  // The content goes just under the title bar, inside the left frame line.
  painter.drawPixmap(1, kTitleHeight, content);
  return image;
}

class CShots {
 public:
  explicit CShots(QString folder) : m_folder(std::move(folder)) {}

  void Save(QWidget& window, const QString& name) {
    const QString path = m_folder + "/" + name + ".png";
    // Each written path is printed to standard output; a failure only marks the run as failed, so
    // the remaining pictures are still taken.
    if (Framed(window).save(path)) {
      std::printf("%s\n", path.toLocal8Bit().constData());
    } else {
      Fail("can't write " + path);
    }
  }

  // Shows `window` by itself, takes its picture, and hides it again.
  void Take(QWidget& window, const QString& name) {
    window.show();
    // Events are processed so that the window is laid out and painted before it is grabbed.
    QApplication::processEvents();
    Save(window, name);
    window.hide();
  }

  void Fail(const QString& why) {
    std::fprintf(stderr, "flashkeel-screenshots: %s\n", why.toLocal8Bit().constData());
    m_failed = true;
  }
  bool Failed() const { return m_failed; }

 private:
  QString m_folder;
  bool m_failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: flashkeel-screenshots OUTPUT-FOLDER\n");
    // Exit status 2 marks wrong usage, apart from 1 for failed pictures.
    return 2;
  }
  // Set before QApplication exists, because the platform is chosen when it is constructed; a value
  // that is already set is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setWindowIcon(UpdaterIcon());
  if (!QDir().mkpath(argv[1])) {
    std::fprintf(stderr, "flashkeel-screenshots: can't make %s\n", argv[1]);
    return 1;
  }
  CShots shots(QString::fromLocal8Bit(argv[1]));

  ScratchDir dir;
  const std::string packagePath = dir / "package";
  // One Pellam firmware and configuration pair, so the update finds something to flash.
  WriteWholeFile(packagePath, BuildPackage("program image", {RawEntry("Pellam", 0, "App. 2.6.0.0", "NO LIMIT",
                                                                      "S9030000FC\r\n"),
                                                             RawEntry("Pellam", 1, "3.0", "", "configuration")}));
  CScriptedLibrary library;
  CUpdatePackage package;
  CUpdaterDlg window(library, package, UpdateSettings{1, 6, packagePath});
  window.show();
  QApplication::processEvents();
  shots.Save(window, "main-window");

  // An update through the real windows: the questions, the running display
  // and the final message.
  CModalDriver driver;
  auto shoot = [&](const QString& name, CModalDriver::Action then) {
    // The returned action captures name and then by value, because it runs later, when the dialog
    // opens, after shoot has returned; shots lives until main ends.
    return [&shots, name, then](QDialog& dialog) {
      shots.Save(dialog, name);
      then(dialog);
    };
  };
  // The dialogs are expected before the click, so the driver can answer them as they open.
  driver.Expect("CVersionsDlg", shoot("dialog-133-versions", CModalDriver::Click("Proceed")));
  driver.Expect("CKeepConfigDlg", shoot("dialog-144-keep-configuration", CModalDriver::Click("Yes")));
  // Holding DownloadMOT stops the update inside the flash call while the job name and progress are
  // set, so the running display can be pictured.
  library.Hold("DownloadMOT");
  library.Edit([](LibraryScript& s) {
    s.jobName = "Programming target";
    s.progress = 42;
  });
  QTest::mouseClick(window.findChild<QPushButton*>("control1000"), Qt::LeftButton);
  // The picture is taken even if the update did not start; the failure is only recorded.
  if (!library.WaitUntilEntered("DownloadMOT") ||
      !QTest::qWaitFor([&] { return window.findChild<QLabel*>("control1003")->text() == "Programming remote:"; },
                       kWaitMs)) {
    shots.Fail("the update did not start");
  }
  shots.Save(window, "main-window-updating");
  driver.Expect("MessageBox", shoot("message-complete", CModalDriver::Click("OK")));
  // Cleared before the release, so the job name and progress no longer return those values once
  // the update goes on.
  library.Edit([](LibraryScript& s) {
    s.jobName.clear();
    s.progress = 0;
  });
  library.Release("DownloadMOT");
  // Waits until the workflow has stopped and the driver reports Done.
  if (!QTest::qWaitFor([&] { return !window.Workflow().IsRunning() && driver.Done(); }, kWaitMs)) {
    shots.Fail("the update did not end");
  }
  // Any dialog the driver had no expectation for fails the run.
  if (!driver.unexpected.isEmpty()) shots.Fail("unexpected dialogs: " + driver.unexpected.join(", "));

  // The windows the update above did not show.
  CNotCompatibleDlg notCompatible(&window);
  // The dialogs the update didn't show are shown one at a time with Take, each parented to the
  // main window.
  shots.Take(notCompatible, "dialog-130-not-compatible");
  CNoVersionDlg noVersion(&window);
  shots.Take(noVersion, "dialog-141-no-version");
  CDowngradeDlg downgrade(&window);
  shots.Take(downgrade, "dialog-142-downgrade");
  CAbortDlg abort(&window);
  shots.Take(abort, "dialog-145-abort");
  CResetButtonDlg reset(&window);
  shots.Take(reset, "dialog-257-reset-button");
  CAboutDlg about(&window);
  shots.Take(about, "about");
  // The returned message box is dereferenced directly and, like the dialogs, shown, pictured and
  // hidden by Take.
  shots.Take(*NewUpdaterMessageBox(texts::kBatteryLow, MessageIcon::Stop, &window), "message-battery");
  shots.Take(*NewUpdaterMessageBox(texts::kCommunicationError, MessageIcon::Exclamation, &window),
             "message-communication-error");
  // Exit status 1 if any picture or step failed.
  return shots.Failed() ? 1 : 0;
}
