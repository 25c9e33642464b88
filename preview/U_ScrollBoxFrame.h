// The two-tab preview frame: the photo as loaded, recompressed and scaled.
#pragma once

#include <cstdint>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPoint>
#include <QRadioButton>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>

#include "preview/U_PicScrollBox.h"

class QPainter;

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

 signals:
  // Raised while painting, once per tick value, with a painter on the slider.
  void DrawTick(TRzTrackBar* TrackBar, QPainter* Canvas, QPoint Location, int Index);

 protected:
  void initStyleOption(QStyleOptionSlider* option) const override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int labelStrip_ = 14;
  int sidePad_ = 0;  // room for the half of "100" that reaches past the thumb
};

class TScrollBoxFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TScrollBoxFrame(QWidget* parent = nullptr);

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet_Compress = nullptr;
  QWidget* TabSheet_Resize = nullptr;
  QSplitter* Splitter1 = nullptr;  // holds Pan_source and Pan_destination, 3-pixel handle
  QWidget* Panel1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Lab_Percent = nullptr;
  TRzTrackBar* TrkAngle = nullptr;
  QFrame* Pan_source = nullptr;
  QLabel* Lab_source = nullptr;
  QFrame* Pan_destination = nullptr;
  QLabel* Lab_destination = nullptr;
  QWidget* Panel2 = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  TRzTrackBar* RzTrackBar1 = nullptr;
  QLabel* Lab_WH = nullptr;
  QLabel* lbl_Smooth = nullptr;
  TPicScrollBox* Box_source = nullptr;
  TPicScrollBox* Box_destination = nullptr;
  TPicScrollBox* Box_resize = nullptr;

  // Both may throw (codec errors); callers run them inside RunGuarded.
  void UpdateCompressPreview();
  void UpdateResizePreview();

  // Handlers. The Change handlers show their own errors in the default box.
  void FrameResize(QObject* Sender);
  void RadioButton1Click(QObject* Sender);  // full size
  void RadioButton2Click(QObject* Sender);  // thumbnail
  void SyncHorzScroll(TPicScrollBox* Sender);
  void SyncVertScroll(TPicScrollBox* Sender);
  void TrkAngleChange(int position);
  void RzTrackBar1Change(int position);
  void TrkAngleDrawTick(TRzTrackBar* TrackBar, QPainter* Canvas, QPoint Location, int Index);
  void RzTrackBar1DrawTick(TRzTrackBar* TrackBar, QPainter* Canvas, QPoint Location, int Index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RadioButton1Toggled(bool checked);
  void RadioButton2Toggled(bool checked);
};

// Byte count as whole kilobytes, ties to even ("146" for 150000).
QString FormatSizeKb(int64_t bytes);

// The one preview frame, owned by the main window.
extern TScrollBoxFrame* ScrollBoxFrame;
