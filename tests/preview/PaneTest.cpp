// The picture control, the preview pane and the pairing of the two compare
// panes, as real widgets under the offscreen platform.
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include "ImagingTestSupport.h"
#include "preview/U_PicScrollBox.h"
#include "preview/U_ScrollBoxFrame.h"

namespace {

QRect ToQRect(const PicRect& r) { return QRect(r.x, r.y, r.width, r.height); }

// Widget pixels as painted, at one device pixel per logical pixel.
QImage Painted(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Where a scroll bar's sub-control lies, for real mouse clicks.
QRect BarPart(QScrollBar* bar, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.subControls = QStyle::SC_All;
  if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

}  // namespace

class PaneTest : public QObject {
  Q_OBJECT

 private:
  // A shown frame with a picture in both compare panes.
  struct Shown {
    TScrollBoxFrame frame;
    explicit Shown(int w = 640, int h = 420) {
      frame.resize(w, h);
      frame.show();
    }
    QScrollBar* H(TPicScrollBox* box) { return box->horizontalScrollBar(); }
    QScrollBar* V(TPicScrollBox* box) { return box->verticalScrollBar(); }
    void Load(const Bitmap& picture) {
      frame.Box_source->cxImage->setBitmap(picture);
      frame.Box_destination->cxImage->setBitmap(picture);
      frame.Box_resize->cxImage->setBitmap(picture);
      QCoreApplication::processEvents();
    }
    // A pane on a hidden tab has no scroll range until the tab is shown.
    void ShowResizeTab() {
      frame.PageControl1->setCurrentIndex(1);
      QCoreApplication::processEvents();
    }
  };

 private slots:
  void pictureControlDefaults() {
    TcxImage image;
    QVERIFY(!image.autoSize());
    QVERIFY(!image.stretch());
    QVERIFY(image.proportional());
    QVERIFY(image.center());
    QVERIFY(image.bitmap().empty());
    QVERIFY(image.empty());

    // A QImage picture (the thumbnail's non-JPEG case) leaves no bitmap.
    image.setBitmap(zur_test::SolidBitmap(4, 3, 1, 2, 3));
    QCOMPARE(image.bitmap().width, 4);
    QImage other(5, 6, QImage::Format_RGB32);
    other.fill(Qt::blue);
    image.setImage(other);
    QVERIFY(image.bitmap().empty());
    QCOMPARE(image.pictureSize(), QSize(5, 6));
    QCOMPARE(image.image().pixel(0, 0), QColor(Qt::blue).rgb());
  }

  // The two thumbnail examples, painted: the picture covers exactly its
  // fitted rectangle and the rest shows the background.
  void fittedPaintingCoversTheFittedRectangle_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("4000x3000") << 4000 << 3000 << QRect(0, 62, 300, 225);
    QTest::newRow("100x50") << 100 << 50 << QRect(0, 100, 300, 150);
  }
  void fittedPaintingCoversTheFittedRectangle() {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QRect, expected);
    TcxImage image;
    QPalette palette = image.palette();
    palette.setColor(QPalette::Window, Qt::white);
    image.setPalette(palette);
    image.setStretch(true);
    image.resize(300, 350);
    image.setBitmap(zur_test::SolidBitmap(w, h, 255, 0, 0));
    QCOMPARE(ToQRect(image.pictureRect()), expected);

    const QImage shot = Painted(&image);
    const QRgb red = qRgb(255, 0, 0);
    for (int y = 0; y < 350; ++y)
      for (int x : {0, 150, 299}) {
        const bool inside = expected.contains(x, y);
        if ((shot.pixel(x, y) == red) != inside) QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
      }
  }

  // Fitting keeps or repeats whole pixels: no averaged colours appear.
  void fittedPaintingIsAPlainStretch() {
    Bitmap picture(2, 1);
    picture.pixels = {0, 0, 0, 255, 255, 255};
    TcxImage image;
    image.setStretch(true);
    image.resize(300, 150);
    image.setBitmap(std::move(picture));
    const QImage shot = Painted(&image);
    for (int x = 0; x < 300; ++x) {
      const QRgb p = shot.pixel(x, 75);
      QVERIFY2(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255), qPrintable(QString("column %1").arg(x)));
    }
    QCOMPARE(shot.pixel(0, 75), qRgb(0, 0, 0));
    QCOMPARE(shot.pixel(299, 75), qRgb(255, 255, 255));
  }

  // Full size: the control takes the picture's size, paints its pixels
  // unchanged, sits top-left; a smaller picture leaves the bars hidden.
  void fullSizeModeShowsNaturalSizeTopLeft() {
    TPicScrollBox box;
    box.resize(300, 200);
    box.show();
    Bitmap picture(100, 50);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = uint8_t(i * 7);
    const Bitmap copy = picture;
    box.cxImage->setBitmap(std::move(picture));
    QCoreApplication::processEvents();
    QCOMPARE(box.cxImage->geometry(), QRect(0, 0, 100, 50));
    QVERIFY(!box.cxImage->isEnabled());
    QVERIFY(!box.horizontalScrollBar()->isVisible());
    QVERIFY(!box.verticalScrollBar()->isVisible());
    const QImage shot = Painted(box.cxImage);
    for (int y : {0, 13, 49})
      for (int x : {0, 57, 99}) {
        const uint8_t* p = copy.pixels.data() + (size_t(y) * 100 + x) * 3;
        QCOMPARE(shot.pixel(x, y), qRgb(p[0], p[1], p[2]));
      }

    box.cxImage->setBitmap(zur_test::SolidBitmap(900, 700, 9, 9, 9));
    QCoreApplication::processEvents();
    QCOMPARE(box.cxImage->size(), QSize(900, 700));
    QVERIFY(box.horizontalScrollBar()->isVisible());
    QCOMPARE(box.horizontalScrollBar()->maximum(), 900 - box.viewport()->width());
  }

  // Arrow 8 pixels, page one visible extent, end to the largest offset; a
  // real click on the arrow is a user action and raises the pane's event.
  void scrollStepsAndEvents() {
    TPicScrollBox box;
    box.resize(300, 200);
    box.show();
    box.cxImage->setBitmap(zur_test::SolidBitmap(1000, 800, 1, 1, 1));
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QScrollBar* bar = box.horizontalScrollBar();
    QSignalSpy spy(&box, &TPicScrollBox::OnHScroll);

    QTest::mouseClick(bar, Qt::LeftButton, {}, BarPart(bar, QStyle::SC_ScrollBarAddLine).center());
    QCOMPARE(bar->value(), 8);
    QCOMPARE(box.cxImage->scrollOffset().x(), 8);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<TPicScrollBox*>(), &box);

    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(bar->value(), 8 + box.viewport()->width());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(bar->value(), 1000 - box.viewport()->width());
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // at the end: moves nothing, still reported
    QCOMPARE(spy.count(), 4);

    bar->setValue(3);  // from code: no event
    QCOMPARE(spy.count(), 4);
    QCOMPARE(box.cxImage->scrollOffset().x(), 3);
    box.verticalScrollBar()->setValue(5);
    QCOMPARE(spy.count(), 4);
  }

  void scrollingOneComparePaneMovesTheOther() {
    Shown s;
    s.Load(zur_test::SolidBitmap(2000, 1500, 50, 60, 70));
    TPicScrollBox* src = s.frame.Box_source;
    TPicScrollBox* dst = s.frame.Box_destination;
    QVERIFY(src->viewport()->width() > dst->viewport()->width());  // the right pane is narrower

    s.H(src)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(s.H(src)->value(), src->viewport()->width());
    QCOMPARE(s.H(dst)->value(), s.H(src)->value());
    QCOMPARE(dst->cxImage->scrollOffset().x(), s.H(src)->value());

    s.V(dst)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(s.V(dst)->value(), 8);
    QCOMPARE(s.V(src)->value(), 8);

    // A wheel turn over the picture is a user scroll too.
    const int before = s.V(src)->value();
    QWheelEvent wheel(QPointF(20, 20), src->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(src->viewport(), &wheel);
    QVERIFY(s.V(src)->value() > before);
    QCOMPARE(s.V(dst)->value(), s.V(src)->value());
    QCOMPARE(dst->cxImage->scrollOffset().y(), s.V(src)->value());
    s.V(src)->setValue(8);
    s.V(dst)->setValue(8);

    // The narrower pane's end is beyond the wider one's: the partner clamps.
    s.H(dst)->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(s.H(dst)->value(), s.H(dst)->maximum());
    QVERIFY(s.H(src)->maximum() < s.H(dst)->maximum());
    QCOMPARE(s.H(src)->value(), s.H(src)->maximum());

    // A position set from code is not echoed to the partner.
    s.H(src)->setValue(10);
    QCOMPARE(s.H(dst)->value(), s.H(dst)->maximum());
    s.V(dst)->setValue(30);
    QCOMPARE(s.V(src)->value(), 8);

    // The resize pane scrolls alone.
    s.ShowResizeTab();
    s.H(s.frame.Box_resize)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(s.H(s.frame.Box_resize)->value(), 8);
    QCOMPARE(s.H(src)->value(), 10);
    QCOMPARE(s.H(dst)->value(), s.H(dst)->maximum());
  }

  // Dragging the thumb moves neither pane until release; then both move.
  void thumbDragMovesOnRelease() {
    Shown s;
    s.Load(zur_test::SolidBitmap(2000, 1500, 50, 60, 70));
    QVERIFY(QTest::qWaitForWindowExposed(&s.frame));
    QScrollBar* bar = s.H(s.frame.Box_source);
    QScrollBar* partner = s.H(s.frame.Box_destination);
    const QPoint from = BarPart(bar, QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    for (int dx = 10; dx <= 60; dx += 10) QTest::mouseMove(bar, from + QPoint(dx, 0));
    QVERIFY(bar->sliderPosition() > 0);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(s.frame.Box_source->cxImage->scrollOffset().x(), 0);
    QCOMPARE(partner->value(), 0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(60, 0));
    QVERIFY(bar->value() > 0);
    QCOMPARE(bar->value(), bar->sliderPosition());
    QCOMPARE(s.frame.Box_source->cxImage->scrollOffset().x(), bar->value());
    QCOMPARE(partner->value(), bar->value());
  }

  // Only the narrower pane scrolls: the wider partner stays at 0.
  void onlyOnePaneScrollable() {
    Shown s;
    s.Load(zur_test::SolidBitmap(10, 10, 0, 0, 0));
    const int wide = s.frame.Box_source->viewport()->width();
    const int narrow = s.frame.Box_destination->viewport()->width();
    QVERIFY(wide - narrow >= 4);
    s.Load(zur_test::SolidBitmap(narrow + 2, 40, 0, 0, 0));
    QVERIFY(!s.H(s.frame.Box_source)->isVisible());
    QCOMPARE(s.H(s.frame.Box_destination)->maximum(), 2);
    s.H(s.frame.Box_destination)->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(s.H(s.frame.Box_destination)->value(), 2);
    QCOMPARE(s.H(s.frame.Box_source)->value(), 0);
    QCOMPARE(s.frame.Box_source->cxImage->scrollOffset().x(), 0);
  }

  void modeSwitches() {
    Shown s;
    s.Load(zur_test::SolidBitmap(2000, 1500, 50, 60, 70));
    QVERIFY(QTest::qWaitForWindowExposed(&s.frame));
    TPicScrollBox* src = s.frame.Box_source;
    TPicScrollBox* dst = s.frame.Box_destination;
    s.H(src)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    s.V(src)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    s.ShowResizeTab();
    s.H(s.frame.Box_resize)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int resizeOffset = s.H(s.frame.Box_resize)->value();
    QVERIFY(resizeOffset > 0);
    s.frame.PageControl1->setCurrentIndex(0);
    QCoreApplication::processEvents();

    // Clicking the checked button changes nothing.
    QTest::mouseClick(s.frame.RadioButton1, Qt::LeftButton);
    QVERIFY(s.frame.RadioButton1->isChecked());
    QCOMPARE(src->cxImage->size(), QSize(2000, 1500));
    QVERIFY(s.H(src)->value() > 0);

    QTest::mouseClick(s.frame.RadioButton2, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(s.frame.RadioButton2->isChecked());
    for (TPicScrollBox* box : {src, dst}) {
      QVERIFY(box->cxImage->stretch());
      QVERIFY(!box->cxImage->autoSize());
      QCOMPARE(box->cxImage->geometry(), box->viewport()->rect());
      QVERIFY(!s.H(box)->isVisible());
      QVERIFY(!s.V(box)->isVisible());
      QCOMPARE(s.H(box)->value(), 0);
      QCOMPARE(s.V(box)->value(), 0);
      const QSize area = box->viewport()->size();
      QCOMPARE(ToQRect(box->cxImage->pictureRect()),
               ToQRect(FitPicture(area.width(), area.height(), 2000, 1500, {true, true, true})));
    }
    // A new picture in thumbnail mode is fitted too, without scroll bars.
    s.Load(zur_test::SolidBitmap(3000, 500, 1, 2, 3));
    QCOMPARE(src->cxImage->geometry(), src->viewport()->rect());
    QCOMPARE(src->cxImage->pictureRect().width, src->viewport()->width());
    QVERIFY(!s.H(src)->isVisible());

    QTest::mouseClick(s.frame.RadioButton1, Qt::LeftButton);
    QCoreApplication::processEvents();
    for (TPicScrollBox* box : {src, dst}) {
      QCOMPARE(box->cxImage->geometry(), QRect(0, 0, 3000, 500));
      QVERIFY(s.H(box)->isVisible());
      QCOMPARE(s.H(box)->value(), 0);
      QCOMPARE(s.V(box)->value(), 0);
    }
    // The resize pane never follows the buttons.
    QCOMPARE(s.frame.Box_resize->cxImage->size(), QSize(3000, 500));
    QVERIFY(s.frame.Box_resize->cxImage->autoSize());
    QVERIFY(!s.frame.Box_resize->pictureAlignClient());
    QCOMPARE(s.H(s.frame.Box_resize)->value(), resizeOffset);
  }
};

QTEST_MAIN(PaneTest)
#include "PaneTest.moc"
