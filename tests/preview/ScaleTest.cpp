// The panes at the display scale the test runs at (QT_SCALE_FACTOR: CTest
// runs this binary at 1, 1.5 and 2): the window's device pixels, as grabbed,
// are compared with the photo's pixels.
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "ImagingTestSupport.h"
#include "preview/DisplayScale.h"
#include "preview/U_PicScrollBox.h"
#include "preview/U_ScrollBoxFrame.h"

namespace {

// Every pixel differs from its neighbours, so a picture shown enlarged,
// shifted or cut by one pixel no longer matches.
Bitmap Pattern(int w, int h) {
  Bitmap bitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bitmap.pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
      p[0] = uint8_t(x * 5 + y);
      p[1] = uint8_t(y * 7 + x / 3);
      p[2] = uint8_t((x * 13) ^ (y * 11));
    }
  return bitmap;
}

QRgb PixelOf(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.pixels.data() + (size_t(y) * size_t(b.width) + size_t(x)) * 3;
  return qRgb(p[0], p[1], p[2]);
}

// A whole window in device pixels.
QImage DeviceShot(QWidget* window) { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Where the pane's viewport begins in the window's device pixels: its
// logical corner scaled, where Qt may round a half pixel either way.
QPoint ViewportCorner(const QImage& shot, TPicScrollBox* box, const Bitmap& photo, QPoint offset, double ratio) {
  const QPoint logical = box->viewport()->mapTo(box->window(), QPoint(0, 0));
  const QPoint guess(int(logical.x() * ratio), int(logical.y() * ratio));
  for (int dy = 0; dy <= 1; ++dy)
    for (int dx = 0; dx <= 1; ++dx) {
      const QPoint corner = guess + QPoint(dx, dy);
      bool same = true;
      for (int y = 0; y < 3 && same; ++y)
        for (int x = 0; x < 3 && same; ++x)
          same = shot.pixel(corner.x() + x, corner.y() + y) == PixelOf(photo, offset.x() + x, offset.y() + y);
      if (same) return corner;
    }
  return QPoint(-1, -1);
}

// The visible part of the pane shows the photo from its scroll offset on,
// one photo pixel per device pixel. Returns the first mismatch, or "".
QString ShowsTruePixels(QWidget* window, TPicScrollBox* box, const Bitmap& photo) {
  const double ratio = box->devicePixelRatioF();
  const QPoint offset(box->horizontalScrollBar()->value(), box->verticalScrollBar()->value());
  const QImage shot = DeviceShot(window);
  const QPoint corner = ViewportCorner(shot, box, photo, offset, ratio);
  if (corner.x() < 0) return QStringLiteral("photo not found at offset %1,%2").arg(offset.x()).arg(offset.y());
  const QSize visible = box->visibleDeviceSize();
  const int w = std::min(visible.width(), photo.width - offset.x());
  const int h = std::min(visible.height(), photo.height - offset.y());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (shot.pixel(corner.x() + x, corner.y() + y) != PixelOf(photo, offset.x() + x, offset.y() + y))
        return QStringLiteral("device pixel %1,%2 of the pane at offset %3,%4").arg(x).arg(y).arg(offset.x()).arg(offset.y());
  return QString();
}

}  // namespace

class ScaleTest : public QObject {
  Q_OBJECT

 private slots:
  void runsAtTheRequestedScale() {
    const QByteArray requested = qgetenv("QT_SCALE_FACTOR");
    const double expected = requested.isEmpty() ? 1.0 : requested.toDouble();
    TScrollBoxFrame frame;
    QCOMPARE(frame.devicePixelRatioF(), expected);
  }

  // "原图大小": every pane shows the photo pixel for device pixel; its scroll
  // range is the photo's device size less the visible part, and at the far
  // end the photo's last row and column are shown. Scrolling one compare
  // pane moves the other to the same device offset.
  void fullSizeShowsOnePhotoPixelPerDevicePixel() {
    TScrollBoxFrame frame;
    frame.resize(640, 420);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const Bitmap photo = Pattern(1400, 1000);  // larger than every pane at 200 %
    frame.Box_source->cxImage->setBitmap(photo);
    frame.Box_destination->cxImage->setBitmap(photo);
    frame.Box_resize->cxImage->setBitmap(photo);
    QCoreApplication::processEvents();
    TPicScrollBox* src = frame.Box_source;
    TPicScrollBox* dst = frame.Box_destination;

    for (TPicScrollBox* box : {src, dst}) {
      QCOMPARE(box->horizontalScrollBar()->maximum(), photo.width - box->visibleDeviceSize().width());
      QCOMPARE(box->verticalScrollBar()->maximum(), photo.height - box->visibleDeviceSize().height());
      const QString fault = ShowsTruePixels(&frame, box, photo);
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    src->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    src->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(dst->horizontalScrollBar()->value(), src->horizontalScrollBar()->value());
    QCOMPARE(dst->verticalScrollBar()->value(), src->verticalScrollBar()->value());
    QCoreApplication::processEvents();
    for (TPicScrollBox* box : {src, dst}) {
      const QString fault = ShowsTruePixels(&frame, box, photo);
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The narrower pane's far end: its last column is the photo's last.
    dst->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    dst->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCoreApplication::processEvents();
    QCOMPARE(dst->horizontalScrollBar()->value() + dst->visibleDeviceSize().width(), photo.width);
    QCOMPARE(src->horizontalScrollBar()->value(), src->horizontalScrollBar()->maximum());
    for (TPicScrollBox* box : {src, dst}) {
      const QString fault = ShowsTruePixels(&frame, box, photo);
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    frame.PageControl1->setCurrentIndex(1);
    QCoreApplication::processEvents();
    frame.Box_resize->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCoreApplication::processEvents();
    const QString fault = ShowsTruePixels(&frame, frame.Box_resize, photo);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  // A photo smaller than the pane: at natural size in the corner, whole,
  // no scroll bars.
  void smallPhotoSitsWholeInTheCorner() {
    TPicScrollBox box;
    box.resize(300, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const Bitmap photo = Pattern(101, 47);  // odd sizes: a half device pixel at 1.5
    box.cxImage->setBitmap(photo);
    QCoreApplication::processEvents();
    QVERIFY(!box.horizontalScrollBar()->isVisible());
    QVERIFY(!box.verticalScrollBar()->isVisible());
    const QString fault = ShowsTruePixels(&box, &box, photo);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  // "缩 略 图" fits into the control's device pixels: a 4000 x 3000 photo in
  // a 300 x 350 control covers exactly the rectangle of the scale.
  void thumbnailFitsInDevicePixels() {
    const double ratio = TcxImage().devicePixelRatioF();
    const struct {
      double ratio;
      QRect drawn;
    } table[] = {{1.0, {0, 62, 300, 225}}, {1.5, {0, 94, 450, 337}}, {2.0, {0, 125, 600, 450}}};
    QRect expected;
    for (const auto& row : table)
      if (row.ratio == ratio) expected = row.drawn;
    QVERIFY2(!expected.isNull(), "no row for this scale");

    TcxImage image;
    QPalette palette = image.palette();
    palette.setColor(QPalette::Window, Qt::white);
    image.setPalette(palette);
    image.setStretch(true);
    image.resize(300, 350);
    image.setBitmap(zur_test::SolidBitmap(4000, 3000, 255, 0, 0));
    const QImage shot = DeviceShot(&image);
    QCOMPARE(shot.size(), QSize(DeviceLength(300, ratio), DeviceLength(350, ratio)));
    const QRgb red = qRgb(255, 0, 0);
    for (int y = 0; y < shot.height(); ++y)
      for (int x : {0, shot.width() / 2, shot.width() - 1})
        if ((shot.pixel(x, y) == red) != expected.contains(x, y))
          QFAIL(qPrintable(QString("device pixel %1,%2").arg(x).arg(y)));
  }

  // The compare panes in thumbnail mode fit into their own device pixels.
  void thumbnailModeOfThePanes() {
    TScrollBoxFrame frame;
    frame.resize(640, 420);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.Box_source->cxImage->setBitmap(Pattern(2000, 1500));
    QTest::mouseClick(frame.RadioButton2, Qt::LeftButton);
    QCoreApplication::processEvents();
    TPicScrollBox* box = frame.Box_source;
    const QSize visible = box->visibleDeviceSize();
    QCOMPARE(box->cxImage->deviceClientSize(), visible);
    QVERIFY(box->cxImage->pictureRect() == FitPicture(visible.width(), visible.height(), 2000, 1500, {true, true, true}));
    QVERIFY(!box->horizontalScrollBar()->isVisible());
  }
};

QTEST_MAIN(ScaleTest)
#include "ScaleTest.moc"
