/*
 * Measures a window frame from two rectangles and takes it off an outer size.
 */
#include "app/WindowSize.h"

#include <algorithm>

QSize ClientSizeForOuter(const QSize& outer, const QMargins& frame) {
  return QSize(std::max(0, outer.width() - frame.left() - frame.right()),
               std::max(0, outer.height() - frame.top() - frame.bottom()));
}

QMargins FrameMargins(const QRect& frameGeometry, const QRect& clientGeometry) {
  // QRect's right() and bottom() lie one short of the true edge; the differences cancel that.
  return QMargins(clientGeometry.left() - frameGeometry.left(), clientGeometry.top() - frameGeometry.top(),
                  frameGeometry.right() - clientGeometry.right(), frameGeometry.bottom() - clientGeometry.bottom());
}
