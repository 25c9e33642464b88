/*
 * Builds a dialog's fixed-position text labels, each owned by its parent widget.
 */
#include "dialogs/DialogCommon.h"

#include <algorithm>
#include <QFontMetrics>

QLabel* PlaceLabel(QWidget* parent, const QString& text, int left, int top, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Measured once, here: a later setText or setFont leaves the geometry unchanged.
  const QFontMetrics metrics(label->font());
  label->setGeometry(left, top, std::max(width, metrics.horizontalAdvance(text)), std::max(height, metrics.height()));
  return label;
}
