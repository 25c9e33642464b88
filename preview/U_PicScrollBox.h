// Picture control and preview pane.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "imaging/Imaging.h"
#include "preview/PreviewRules.h"

// Picture control: holds one picture (a Bitmap for the previews, or any
// QImage for the thumbnail) and paints it by the fit-and-centre rule with a
// plain (non-smoothing) stretch. A Bitmap picture is painted straight from
// its own pixels, without a converted copy. It draws in device pixels: at
// natural size one picture pixel is one device pixel at any display scale,
// and fitting fits into the control's device pixels.
class TcxImage : public QWidget {
  Q_OBJECT
 public:
  explicit TcxImage(QWidget* parent = nullptr);

  // Never fails: a control without a picture holds an empty bitmap.
  const Bitmap& bitmap() const { return bitmap_; }
  void setBitmap(Bitmap bitmap);       // replaces the picture; repaints
  void setImage(const QImage& image);  // non-JPEG pictures (thumbnail only); bitmap() becomes empty
  // A deep copy of the shown picture (null when there is none).
  QImage image() const;
  bool empty() const { return image_.isNull(); }
  QSize pictureSize() const { return image_.size(); }

  // With AutoSize on, the control takes its picture's natural size whenever
  // the picture changes (and when AutoSize is turned on): the picture's
  // pixels divided by the device pixel ratio, rounded up.
  bool autoSize() const { return autoSize_; }
  void setAutoSize(bool on);
  bool stretch() const { return options_.stretch; }
  void setStretch(bool on);
  bool proportional() const { return options_.proportional; }
  void setProportional(bool on);
  bool center() const { return options_.center; }
  void setCenter(bool on);

  // The client area in device pixels: at natural size (AutoSize on) the
  // picture's own size, otherwise what the control's extent covers.
  QSize deviceClientSize() const;
  // Where the picture is drawn in the client area, in device pixels.
  PicRect pictureRect() const;
  // Resizes the control to its picture's natural size.
  void applyNaturalSize();

  // How far the pane has scrolled the picture, in device pixels: the pane
  // keeps the control in its corner and the control draws the picture moved.
  QPoint scrollOffset() const { return scrollOffset_; }
  void setScrollOffset(QPoint deviceOffset);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void pictureChanged();

  Bitmap bitmap_;
  QImage image_;  // wraps bitmap_.pixels when the picture is a Bitmap
  bool autoSize_ = false;
  PicOptions options_;
  QPoint scrollOffset_;
};

// Preview pane: a scroll area holding one picture control. Its scroll
// positions and ranges are device pixels, so every offset of the picture is
// reachable at any display scale and paired panes share offsets exactly. The
// scroll bars do not track a dragged thumb (the content moves on release),
// step 8 pixels (at 100 %) per arrow and one visible extent per page.
class TPicScrollBox : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TPicScrollBox(QWidget* parent = nullptr);

  TcxImage* cxImage = nullptr;  // owned by the pane, its only child

  // Align client: the picture control fills the viewport (no scroll bars);
  // otherwise it keeps its own size in the top-left corner.
  bool pictureAlignClient() const { return alignClient_; }
  void setPictureAlignClient(bool client);

  // The viewport's extent in device pixels, as the scroll ranges count it.
  QSize visibleDeviceSize() const;

  QSize sizeHint() const override;

 signals:
  // Raised after the pane has handled a user scroll action (arrow, page,
  // wheel, key, thumb drag or release), never for a position set from code.
  void OnHScroll(TPicScrollBox* sender);
  void OnVScroll(TPicScrollBox* sender);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void LayoutPicture();
  void HorzAction(int action);
  void VertAction(int action);
  void HorzReleased();
  void VertReleased();

  bool alignClient_ = false;
};
