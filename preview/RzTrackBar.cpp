/*
 * A horizontal slider from 0 to 100 that keeps a strip above its track free for scale labels but
 * leaves their drawing to others: once QSlider has painted track and thumb, paintEvent emits
 * DrawTick with the painter and the place for each multiple of the tick interval. The constructor
 * measures the strip and the side padding. initStyleOption takes both off the rectangle the style
 * works in, and the size hints add them back. Input passes through event(), which holds
 * handlingInput_ true while QSlider handles it.
 */
#include "preview/RzTrackBar.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QStyleOptionSlider>

#include "ui/Fonts.h"

namespace {

// Whatever the platform style prefers, a left click on the track pages (one
// step here), the repeat stops once the thumb reaches the click, and no
// button jumps the thumb to the click.
class TrackClickStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_Slider_PageSetButtons) return Qt::LeftButton;
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::NoButton;
    if (hint == SH_Slider_StopMouseOverSlider) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// One proxy for all sliders, living as long as the application.
QStyle* SliderStyle() {
  // Made on the first call, which needs the QApplication to exist already. setStyle takes no
  // ownership, so the application is the parent that deletes it.
  static QStyle* style = [] {
    auto* s = new TrackClickStyle;
    s->setParent(qApp);
    return s;
  }();
  return style;
}

}  // namespace

TRzTrackBar::TRzTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setStyle(SliderStyle());
  setRange(0, 100);
  setValue(0);
  setSingleStep(1);
  setPageStep(1);
  setTickPosition(QSlider::NoTicks);
  setTickInterval(1);
  setAttribute(Qt::WA_NoSystemBackground);
  const QFontMetrics metrics(SongTiFont());
  labelStrip_ = 1 + metrics.height() + 1;
  const int handle = style()->pixelMetric(QStyle::PM_SliderLength, nullptr, this);
  // Half of "100" may stick out past the thumb's centre at either end of the track. With a text 24
  // pixels wide and a thumb of 10, the padding is 12 - 5 + 1 = 8 pixels a side.
  sidePad_ = std::max(0, metrics.horizontalAdvance(QStringLiteral("100")) / 2 - handle / 2 + 1);
}

void TRzTrackBar::initStyleOption(QStyleOptionSlider* option) const {
  QSlider::initStyleOption(option);
  // Painting, hit tests and value mapping all go through here, so moving the
  // track below the label strip keeps them consistent.
  option->rect.adjust(sidePad_, labelStrip_, -sidePad_, 0);
}

QPoint TRzTrackBar::TickLocation(int value) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  // Only this local option gets the value, so the style tells where the thumb would stand without
  // the slider moving.
  option.sliderPosition = value;
  option.sliderValue = value;
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  return QPoint(handle.x() + handle.width() / 2, 0);
}

QSize TRzTrackBar::sizeHint() const {
  const QSize s = QSlider::sizeHint();
  return QSize(s.width() + 2 * sidePad_, s.height() + labelStrip_);
}

QSize TRzTrackBar::minimumSizeHint() const {
  const QSize s = QSlider::minimumSizeHint();
  return QSize(s.width() + 2 * sidePad_, s.height() + labelStrip_);
}

void TRzTrackBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);  // track and thumb, no tick marks
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // An interval of 0 would make the remainder below divide by zero.
  const int step = std::max(1, tickInterval());
  for (int v = minimum(); v <= maximum(); ++v) {
    if (v % step != 0) continue;
    // Pen or font changes made while one label is drawn must not reach the next.
    painter.save();
    emit DrawTick(this, &painter, TickLocation(v), v);
    painter.restore();
  }
}

bool TRzTrackBar::event(QEvent* event) {
  bool input = false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Timer:  // the repeat of a held track click
      input = true;
      break;
    default:
      break;
  }
  // The "or" keeps the flag set when another event, such as a repaint, is delivered while input is
  // still being handled.
  const QScopedValueRollback<bool> rollback(handlingInput_, handlingInput_ || input);
  return QSlider::event(event);
}

void TRzTrackBar::keyPressEvent(QKeyEvent* event) {
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  SliderAction action = SliderNoAction;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      action = SliderSingleStepSub;
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      action = SliderSingleStepAdd;
      break;
    case Qt::Key_Minus:
      if (keypad) action = SliderSingleStepSub;
      break;
    case Qt::Key_Plus:
      if (keypad) action = SliderSingleStepAdd;
      break;
    case Qt::Key_PageUp:
      action = SliderPageStepAdd;
      break;
    case Qt::Key_PageDown:
      action = SliderPageStepSub;
      break;
    case Qt::Key_Home:
      action = SliderToMinimum;
      break;
    case Qt::Key_End:
      action = SliderToMaximum;
      break;
    default:
      break;
  }
  // An ignored key goes on to the parent widget; plus and minus off the keypad end here too.
  if (action == SliderNoAction) {
    event->ignore();
    return;
  }
  triggerAction(action);
  event->accept();
}
