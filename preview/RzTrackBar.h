// The slider of the preview frame.
#pragma once

#include <QPoint>
#include <QSize>
#include <QSlider>

class QPainter;
class QStyleOptionSlider;

// Slider 0..100 with drawn tick labels: for every value it raises DrawTick
// with the value's thumb-centre point on its top edge; the track lies lower,
// below the label strip. valueChanged is its change event and fires only for
// a new position. A track click steps by 1 toward the click, repeating while
// held; keys: Left/Down/keypad minus -1, Right/Up/keypad plus +1, PageUp +1,
// PageDown -1, Home and End to the ends.
class TRzTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TRzTrackBar(QWidget* parent = nullptr);

  // The point of a value on the top edge: x is the thumb's horizontal centre
  // when the slider stands at that value, y is 0.
  QPoint TickLocation(int value) const;
  // Height of the strip above the track that the labels are drawn in.
  int LabelStripHeight() const { return labelStrip_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // True while the slider handles the user's input (a key, the wheel, the
  // mouse, the repeat of a held track click): a change raised then is the
  // user's move, one raised by setValue outside it is the program's.
  bool HandlingInput() const { return handlingInput_; }

 signals:
  // Raised while painting, once per tick value, with a painter on the slider.
  void DrawTick(TRzTrackBar* TrackBar, QPainter* Canvas, QPoint Location, int Index);

 protected:
  void initStyleOption(QStyleOptionSlider* option) const override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int labelStrip_ = 14;
  int sidePad_ = 0;  // room for the half of "100" that reaches past the thumb
  bool handlingInput_ = false;
};
