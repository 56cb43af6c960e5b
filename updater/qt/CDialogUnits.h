// Dialog units: the updater's layouts are given in them, so that a dialog
// keeps its proportions with any font. A horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height,
// the average taken over the 52 Latin letters.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class CDialogUnits {
 public:
  explicit CDialogUnits(const QFont& font);

  // Pixels for `units` dialog units, rounded to the nearest pixel.
  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

  int BaseX() const { return m_baseX; }
  int BaseY() const { return m_baseY; }

 private:
  int m_baseX;  // average character width, pixels
  int m_baseY;  // character height, pixels
};
