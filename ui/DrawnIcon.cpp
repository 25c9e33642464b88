/*
 * Paints one design at eight pixel sizes into a QIcon, and tests whether an icon reaches a given
 * size.
 */
#include "ui/DrawnIcon.h"

#include <QPixmap>

QIcon DrawnIcon(const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  for (int side : {16, 20, 24, 28, 32, 40, 48, 64}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At side 40 the factor is 2.5, so 16 units span 40 pixels.
    painter.scale(side / 16.0, side / 16.0);
    draw(painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

bool ServesSize(const QIcon& icon, int pixels) {
  // QIcon may return less than asked but does not enlarge: 16 for 64 gives false.
  const QSize got = icon.pixmap(QSize(pixels, pixels), 1.0).size();
  return got.width() >= pixels || got.height() >= pixels;
}
