#include "preview/U_PicScrollBox.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTransform>

#include "preview/DisplayScale.h"

namespace {
// A widget's logical size in the device pixels it always covers.
QSize DeviceSize(QSize logical, double ratio) {
  return QSize(DeviceLength(logical.width(), ratio), DeviceLength(logical.height(), ratio));
}
}  // namespace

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

QSize TcxImage::deviceClientSize() const {
  if (autoSize_) return image_.size();
  return DeviceSize(size(), devicePixelRatioF());
}

PicRect TcxImage::pictureRect() const {
  const QSize client = deviceClientSize();
  return FitPicture(client.width(), client.height(), image_.width(), image_.height(), options_);
}

void TcxImage::applyNaturalSize() {
  const double ratio = devicePixelRatioF();
  resize(LogicalCover(image_.width(), ratio), LogicalCover(image_.height(), ratio));
}

void TcxImage::setScrollOffset(QPoint deviceOffset) {
  if (deviceOffset == scrollOffset_) return;
  scrollOffset_ = deviceOffset;
  update();
}

bool TcxImage::event(QEvent* event) {
  // Moved to a screen of another scale: the natural size changes with it.
  if (event->type() == QEvent::ScreenChangeInternal && autoSize_) applyNaturalSize();
  return QWidget::event(event);
}

void TcxImage::pictureChanged() {
  if (autoSize_) applyNaturalSize();
  update();
}

void TcxImage::paintEvent(QPaintEvent* event) {
  if (image_.isNull()) return;
  const PicRect r = pictureRect();
  if (r.width <= 0 || r.height <= 0) return;
  const double ratio = devicePixelRatioF();
  QPainter painter(this);
  // Device pixels from here on, counted from the first device pixel the
  // control shows: at a fractional scale the control's corner may fall inside
  // a device pixel, and Qt rounds a drawn picture's position differently from
  // the control's clip, which would shift the picture by one pixel.
  const QPointF corner = painter.deviceTransform().map(QPointF(0, 0));
  const QPointF firstPixel(std::round(corner.x()), std::round(corner.y()));
  painter.scale(1 / ratio, 1 / ratio);
  painter.translate(firstPixel - corner);
  const QRect drawn = QRect(r.x, r.y, r.width, r.height).translated(-scrollOffset_);
  if (r.width == image_.width() && r.height == image_.height()) {
    // Natural size: copy only the exposed part, pixel for pixel.
    const QRect exposed = QTransform::fromScale(ratio, ratio).mapRect(QRectF(event->rect())).toAlignedRect();
    const QRect target = exposed.intersected(drawn);
    painter.drawImage(target.topLeft(), image_, target.translated(-drawn.topLeft()));
  } else {
    // Plain stretch: no SmoothPixmapTransform, whole pixels kept or repeated.
    painter.drawImage(drawn, image_);
  }
}

TPicScrollBox::TPicScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::NoFocus);
  viewport()->setBackgroundRole(QPalette::NoRole);  // the parent's background, as in a scroll box
  cxImage = new TcxImage(viewport());
  cxImage->installEventFilter(this);
  cxImage->setAutoSize(true);
  cxImage->setEnabled(false);

  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) bar->setTracking(false);
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &TPicScrollBox::HorzAction);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TPicScrollBox::VertAction);
  connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, &TPicScrollBox::HorzReleased);
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &TPicScrollBox::VertReleased);
}

void TPicScrollBox::setPictureAlignClient(bool client) {
  alignClient_ = client;
  if (!client && cxImage->autoSize()) cxImage->applyNaturalSize();
  LayoutPicture();
}

QSize TPicScrollBox::visibleDeviceSize() const { return DeviceSize(viewport()->size(), devicePixelRatioF()); }

// As a scroll box would ask: its content's size within limits of the font.
QSize TPicScrollBox::sizeHint() const {
  const int frame = 2 * frameWidth();
  const int line = fontMetrics().height();
  const QSize content = alignClient_ ? cxImage->sizeHint() : cxImage->size();
  return (QSize(frame, frame) + content.expandedTo(QSize(0, 0))).boundedTo(QSize(36 * line, 24 * line));
}

// Places the control and sets the scroll ranges in device pixels. Setting a
// range clamps the position, which moves the picture through scrollContentsBy.
void TPicScrollBox::LayoutPicture() {
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  if (alignClient_) {
    cxImage->setGeometry(viewport()->rect());
    h->setRange(0, 0);
    v->setRange(0, 0);
  } else {
    cxImage->move(0, 0);
    const double ratio = devicePixelRatioF();
    const QSize content = cxImage->autoSize() ? cxImage->pictureSize() : DeviceSize(cxImage->size(), ratio);
    const QSize visible = visibleDeviceSize();
    h->setRange(0, ScrollMaximum(content.width(), visible.width()));
    v->setRange(0, ScrollMaximum(content.height(), visible.height()));
    h->setPageStep(std::max(1, visible.width()));
    v->setPageStep(std::max(1, visible.height()));
    h->setSingleStep(ScrollArrowStep(ratio));
    v->setSingleStep(ScrollArrowStep(ratio));
  }
  cxImage->setScrollOffset(QPoint(h->value(), v->value()));
}

bool TPicScrollBox::event(QEvent* event) {
  const bool done = QAbstractScrollArea::event(event);
  if (event->type() == QEvent::ScreenChangeInternal) LayoutPicture();
  return done;
}

bool TPicScrollBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cxImage && event->type() == QEvent::Resize) LayoutPicture();
  return QAbstractScrollArea::eventFilter(watched, event);
}

// The viewport's size changed (the pane, or a scroll bar shown or hidden).
void TPicScrollBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  LayoutPicture();
}

void TPicScrollBox::scrollContentsBy(int, int) {
  cxImage->setScrollOffset(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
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
