// The two-tab preview frame: the photo as loaded, recompressed and scaled.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>

#include "preview/U_PicScrollBox.h"

// Slider 0..100 with drawn tick labels "0" .. "100"; valueChanged is its
// change event and fires only for a new position.
class TRzTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TRzTrackBar(QWidget* parent = nullptr);
};

class TScrollBoxFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TScrollBoxFrame(QWidget* parent = nullptr);

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet_Compress = nullptr;
  QWidget* TabSheet_Resize = nullptr;
  QSplitter* Splitter1 = nullptr;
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
};

// Byte count as whole kilobytes, ties to even ("146" for 150000).
QString FormatSizeKb(int64_t bytes);

// The one preview frame, owned by the main window.
extern TScrollBoxFrame* ScrollBoxFrame;
