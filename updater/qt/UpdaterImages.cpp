/*
 * Draws both pictures from built-in SVG files onto transparent pixmaps. Render scales the logical
 * size by the device pixel ratio and tags the pixmap with it, so a 24-pixel picture at ratio 2 has
 * 48×48 device pixels; an unreadable SVG gives a blank pixmap of the right size.
 */
#include "updater/qt/UpdaterImages.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace {

constexpr const char* kIconFile = ":/flashkeel/flashkeel.svg";
constexpr const char* kRemoteBackFile = ":/flashkeel/remote-back.svg";

QPixmap Render(const char* file, QSize logical, qreal ratio) {
  QSvgRenderer renderer{QString::fromLatin1(file)};
  const QSize device(static_cast<int>(std::lround(logical.width() * ratio)),
                     static_cast<int>(std::lround(logical.height() * ratio)));
  QPixmap pixmap(device);
  pixmap.fill(Qt::transparent);
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

QIcon UpdaterIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(Render(kIconFile, QSize(size, size), 1.0));
  return icon;
}

QPixmap RemoteBackPicture(int height, qreal devicePixelRatio) {
  QSvgRenderer renderer{QString::fromLatin1(kRemoteBackFile)};
  const QSize natural = renderer.isValid() ? renderer.defaultSize() : QSize(140, 220);
  // Keeps the picture's aspect ratio: with the 140×220 fallback and height 110, width is
  // 110*140/220 = 70.
  const int width = natural.height() > 0 ? height * natural.width() / natural.height() : height;
  return Render(kRemoteBackFile, QSize(width, height), devicePixelRatio > 0 ? devicePixelRatio : 1.0);
}
