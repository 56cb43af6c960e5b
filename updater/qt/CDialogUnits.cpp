#include "updater/qt/CDialogUnits.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>

namespace {

int Scaled(int units, int base, int divisor) {
  // Rounded to nearest, negative values too.
  const long long product = static_cast<long long>(units) * base;
  const long long half = divisor / 2;
  return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average of 52 letters, rounded: (width / 26 + 1) / 2.
  m_baseX = std::max(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
  m_baseY = std::max(1, metrics.height());
}

int CDialogUnits::X(int units) const {
  return Scaled(units, m_baseX, 4);
}

int CDialogUnits::Y(int units) const {
  return Scaled(units, m_baseY, 8);
}

QRect CDialogUnits::Rect(int x, int y, int width, int height) const {
  // Edges from the unit grid, so that neighbours never overlap by rounding.
  const int left = X(x);
  const int top = Y(y);
  return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QSize CDialogUnits::Size(int width, int height) const {
  return QSize(X(width), Y(height));
}
