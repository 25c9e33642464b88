#include "preview/U_PicScrollBox.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

TcxImage::TcxImage(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void TcxImage::setBitmap(Bitmap bitmap) {
  image_ = QImage();  // drop the view of the old pixels before they go
  bitmap_ = std::move(bitmap);
  if (!bitmap_.empty()) {
    const uchar* pixels = bitmap_.pixels.data();
    image_ = QImage(pixels, bitmap_.width, bitmap_.height, qsizetype(bitmap_.width) * 3, QImage::Format_RGB888);
  }
  pictureChanged();
}

void TcxImage::setImage(const QImage& image) {
  image_ = QImage();  // may wrap bitmap_'s pixels
  bitmap_ = Bitmap();
  image_ = image;
  pictureChanged();
}

QImage TcxImage::image() const {
  if (!bitmap_.empty()) return image_.copy();  // the wrapper must not outlive bitmap_
  return image_;
}

void TcxImage::setAutoSize(bool on) {
  autoSize_ = on;
  if (on) applyNaturalSize();
}

void TcxImage::setStretch(bool on) {
  options_.stretch = on;
  update();
}

void TcxImage::setProportional(bool on) {
  options_.proportional = on;
  update();
}

void TcxImage::setCenter(bool on) {
  options_.center = on;
  update();
}

PicRect TcxImage::pictureRect() const {
  return FitPicture(width(), height(), image_.width(), image_.height(), options_);
}

void TcxImage::applyNaturalSize() { resize(image_.size()); }

void TcxImage::pictureChanged() {
  if (autoSize_) applyNaturalSize();
  update();
}

void TcxImage::paintEvent(QPaintEvent* event) {
  if (image_.isNull()) return;
  const PicRect r = pictureRect();
  if (r.width <= 0 || r.height <= 0) return;
  QPainter painter(this);
  if (r.width == image_.width() && r.height == image_.height()) {
    // Natural size: copy only the exposed part.
    const QRect target = event->rect().intersected(QRect(r.x, r.y, r.width, r.height));
    painter.drawImage(target.topLeft(), image_, target.translated(-r.x, -r.y));
  } else {
    // Plain stretch: no SmoothPixmapTransform, whole pixels kept or repeated.
    painter.drawImage(QRect(r.x, r.y, r.width, r.height), image_);
  }
}

TPicScrollBox::TPicScrollBox(QWidget* parent) : QScrollArea(parent) {
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(false);
  cxImage = new TcxImage;
  setWidget(cxImage);  // the area owns and parents the control
  cxImage->setAutoSize(true);
  cxImage->setEnabled(false);

  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setTracking(false);
    bar->setSingleStep(8);
  }
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &TPicScrollBox::HorzAction);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TPicScrollBox::VertAction);
  connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, &TPicScrollBox::HorzReleased);
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &TPicScrollBox::VertReleased);
}

void TPicScrollBox::setPictureAlignClient(bool client) {
  setWidgetResizable(client);
  if (!client && cxImage->autoSize()) cxImage->applyNaturalSize();
}

namespace {
// actionTriggered comes before the bar applies the action's position; apply
// it here so the content has moved when the pane's event is raised. A thumb
// being dragged moves nothing (no live tracking).
void ApplyAction(QScrollBar* bar, int action) {
  if (action == QAbstractSlider::SliderMove && bar->isSliderDown()) return;
  bar->setValue(bar->sliderPosition());
}
}  // namespace

void TPicScrollBox::HorzAction(int action) {
  ApplyAction(horizontalScrollBar(), action);
  emit OnHScroll(this);
}

void TPicScrollBox::VertAction(int action) {
  ApplyAction(verticalScrollBar(), action);
  emit OnVScroll(this);
}

// sliderReleased comes before the bar applies the released position.
void TPicScrollBox::HorzReleased() {
  horizontalScrollBar()->setValue(horizontalScrollBar()->sliderPosition());
  emit OnHScroll(this);
}

void TPicScrollBox::VertReleased() {
  verticalScrollBar()->setValue(verticalScrollBar()->sliderPosition());
  emit OnVScroll(this);
}
