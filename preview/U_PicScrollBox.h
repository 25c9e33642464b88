// Picture control and preview pane.
#pragma once

#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include "imaging/Imaging.h"

// Picture control: holds one picture (as a Bitmap for the previews, or any
// QImage for the thumbnail) and paints it by the fit-and-centre rule.
class TcxImage : public QWidget {
  Q_OBJECT
 public:
  explicit TcxImage(QWidget* parent = nullptr);

  const Bitmap& bitmap() const { return bitmap_; }
  void setBitmap(Bitmap bitmap);   // replaces the picture; repaints
  void setImage(const QImage& image);  // non-JPEG pictures (thumbnail only)
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bitmap bitmap_;
  QImage image_;
};

// Preview pane: a scroll box holding one picture control.
class TPicScrollBox : public QScrollArea {
  Q_OBJECT
 public:
  explicit TPicScrollBox(QWidget* parent = nullptr);
  TcxImage* cxImage = nullptr;
};
