#include "ui/Contrast.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

QColor Halfway(const QColor& a, const QColor& b) {
  const QColor x = a.toRgb(), y = b.toRgb();
  return QColor((x.red() + y.red()) / 2, (x.green() + y.green()) / 2, (x.blue() + y.blue()) / 2);
}

class ReadableIndicatorStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool radio = element == PE_IndicatorRadioButton;
    if (!radio && element != PE_IndicatorCheckBox) return;
    const QPalette& palette = option->palette;
    const QColor around = palette.color(QPalette::Window);
    const QColor ring = ReadableOn(Halfway(palette.color(QPalette::WindowText), around), around, 3.0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, radio);
    painter->setPen(QPen(ring, 1));
    painter->setBrush(Qt::NoBrush);
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (radio)
      painter->drawEllipse(r);
    else
      painter->drawRect(r);
    painter->restore();
  }
};

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
}  // namespace

double RelativeLuminance(const QColor& colour) {
  const QColor c = colour.toRgb();
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& preferred, const QColor& background, double least) {
  if (ContrastRatio(preferred, background) >= least) return preferred;
  // Toward the end that stands farther from the background.
  const QColor end = ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background) ? QColor(Qt::white)
                                                                                                   : QColor(Qt::black);
  const QColor from = preferred.toRgb();
  for (int step = 1; step <= 16; ++step) {
    const double t = step / 16.0;
    const QColor mix = QColor::fromRgbF(float(from.redF() + (end.redF() - from.redF()) * t),
                                        float(from.greenF() + (end.greenF() - from.greenF()) * t),
                                        float(from.blueF() + (end.blueF() - from.blueF()) * t));
    if (ContrastRatio(mix, background) >= least) return mix;
  }
  return end;
}

void UseReadableIndicators() {
  QStyle* current = QApplication::style();
  if (!current || current->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) return;
  QApplication::setStyle(new ReadableIndicatorStyle(QStyleFactory::create(current->name())));
}
