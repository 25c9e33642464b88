/*
 * Paints a percentage as a two-colour bar with its text on top. Arithmetic and layout are free
 * functions that need no widget; the widget stores only the clamped percentage. Each paint derives
 * the layout afresh from the current size, so a resize leaves nothing stale.
 */
#include "batch/RzProgressBar.h"

#include <algorithm>
#include <QPainter>
#include <QPalette>
#include <qdrawutil.h>

int ProgressFillWidth(int percent, int innerWidth) {
  if (innerWidth <= 0) return 0;
  // Widened before multiplying, so a large width cannot overflow int.
  const long long product = static_cast<long long>(std::clamp(percent, 0, 100)) * innerWidth;
  long long width = product / 100;
  const long long remainder = product % 100;
  // A width of 445 at 30 % gives 133 remainder 50, and odd 133 goes up to 134; at 10 % it gives 44
  // remainder 50, and even 44 stays.
  if (remainder > 50 || (remainder == 50 && width % 2 != 0)) ++width;
  return int(width);
}

ProgressBarLayout ProgressBarGeometry(const QRect& bar, int percent, int border) {
  ProgressBarLayout layout;
  layout.inner = bar.adjusted(border, border, -border, -border);
  if (layout.inner.width() <= 0 || layout.inner.height() <= 0) {
    // filled and rest stay default-constructed and so empty, which makes paintEvent skip both the
    // colours and the text.
    layout.inner = QRect(bar.topLeft(), QSize(0, 0));
    return layout;
  }
  const int fill = ProgressFillWidth(percent, layout.inner.width());
  layout.filled = QRect(layout.inner.left(), layout.inner.top(), fill, layout.inner.height());
  layout.rest = QRect(layout.inner.left() + fill, layout.inner.top(), layout.inner.width() - fill,
                      layout.inner.height());
  return layout;
}

QString ProgressBarText(int percent) { return QString::number(std::clamp(percent, 0, 100)) + QLatin1Char('%'); }

TRzProgressBar::TRzProgressBar(QWidget* parent) : QWidget(parent) {}

void TRzProgressBar::SetPercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == percent_) return;
  percent_ = percent;
  update();
}

void TRzProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  qDrawWinPanel(&painter, rect(), pal, /*sunken=*/true);
  const ProgressBarLayout layout = ProgressBarGeometry(rect(), percent_);
  // The active group's colours whether or not the dialog is active: an
  // inactive highlight may equal the face (Qt's Windows palette), which
  // would blank the bar while another window has the focus.
  const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
  const QColor face = pal.color(QPalette::Active, QPalette::Button);
  if (!layout.filled.isEmpty()) painter.fillRect(layout.filled, highlight);
  if (!layout.rest.isEmpty()) painter.fillRect(layout.rest, face);

  const QString text = ProgressBarText(percent_);
  painter.setFont(font());
  // The text is drawn once per part, both times centred in the whole inner area, so the two
  // clipped copies line up and a digit crossing the edge changes colour exactly there.
  if (!layout.filled.isEmpty()) {
    painter.save();
    painter.setClipRect(layout.filled);
    painter.setPen(face);
    painter.drawText(layout.inner, Qt::AlignCenter, text);
    painter.restore();
  }
  if (!layout.rest.isEmpty()) {
    painter.save();
    painter.setClipRect(layout.rest);
    painter.setPen(highlight);
    painter.drawText(layout.inner, Qt::AlignCenter, text);
    painter.restore();
  }
}
