// The batch dialog's progress bar: a sunken bar filled up to the percentage
// in the highlight colour, with "<n>%" centred over it in inverted colours
// (the button face's), both from the palette's active group whatever the
// window's activation.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

// Where each part of the bar goes; plain geometry, no widget needed.
struct ProgressBarLayout {
  QRect inner;   // inside the sunken frame
  QRect filled;  // from the inner left edge; empty at 0 %
  QRect rest;    // the unfilled remainder; empty at 100 %
};

inline constexpr int kProgressBarBorder = 2;

// percent * inner width / 100, rounded to the nearest pixel (ties to even);
// percent is clamped to 0..100.
int ProgressFillWidth(int percent, int innerWidth);
ProgressBarLayout ProgressBarGeometry(const QRect& bar, int percent, int border = kProgressBarBorder);
QString ProgressBarText(int percent);

class TRzProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit TRzProgressBar(QWidget* parent = nullptr);

  int Percent() const { return percent_; }
  // Clamped to 0..100; the value already shown repaints nothing.
  void SetPercent(int percent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int percent_ = 0;
};
