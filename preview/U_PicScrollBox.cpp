#include "preview/U_PicScrollBox.h"

#include <QPainter>

#include "ui/UiCommon.h"

TcxImage::TcxImage(QWidget* parent) : QWidget(parent) {}

void TcxImage::setBitmap(Bitmap bitmap) {
  bitmap_ = std::move(bitmap);
  image_ = ToQImage(bitmap_);
  update();
}

void TcxImage::setImage(const QImage& image) {
  bitmap_ = Bitmap();
  image_ = image;
  update();
}

void TcxImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!image_.isNull()) painter.drawImage(0, 0, image_);
}

TPicScrollBox::TPicScrollBox(QWidget* parent) : QScrollArea(parent), cxImage(new TcxImage) { setWidget(cxImage); }
