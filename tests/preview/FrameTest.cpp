// The preview frame as a real widget: layout, sliders with their scale
// labels and keys, and the two previews against the codec run in the test.
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>

#include <utility>

#include "QtTestSupport.h"
#include "imaging/Imaging.h"
#include "preview/PreviewRules.h"
#include "preview/U_ScrollBoxFrame.h"
#include "ui/ErrorBox.h"
#include "ui/UiCommon.h"

namespace {

// Exposes the slider's style option, to ask the style where the handle is.
class ProbeTrackBar : public TRzTrackBar {
 public:
  using TRzTrackBar::TRzTrackBar;
  QRect HandleAt(int value) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.sliderPosition = value;
    option.sliderValue = value;
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  }
  QRect Groove() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  }
  // Timer events delivered: the repeats of a held track click.
  int timerEvents = 0;

 protected:
  void timerEvent(QTimerEvent* event) override {
    ++timerEvents;
    TRzTrackBar::timerEvent(event);
  }
};

// Records every text the default error box would show.
class ErrorBoxRecorder {
 public:
  // The hook is global and the lambda holds this, so the recorder must stay at one address while
  // it is installed. Use one at a time: a second would take over the hook, and whichever is
  // destroyed first clears it for both.
  ErrorBoxRecorder() {
    SetErrorBoxHookForTests([this](const QString& text) { texts.append(text); });
  }
  ~ErrorBoxRecorder() { SetErrorBoxHookForTests(nullptr); }
  QStringList texts;
};

// The dimensions are compared as well as the bytes, since a 2x8 and a 4x4 bitmap can hold equal
// pixel data. The match is exact, with no tolerance for codec rounding, so both sides must come
// from the same sequence of codec calls.
bool SamePixels(const Bitmap& a, const Bitmap& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The position a wheel notch up moves the slider by (its sign is the
// style's choice).
int WheelStep(const TRzTrackBar& slider) {
  TRzTrackBar probe;
  probe.setValue(50);
  QWheelEvent notch(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&probe, &notch);
  (void)slider;
  return probe.value() - 50;
}

Bitmap Photo() { return DecodeJpegFile(std::filesystem::path(ZUR_TEST_DATA) / "photo_640x480.jpg"); }

// What the main window does with a decoded photo of a 150000-byte file.
void LoadIntoPanes(TScrollBoxFrame& frame, const Bitmap& photo) { frame.ShowPhoto(photo, 150000); }

QString Kb(size_t bytes) { return FormatSizeKb(int64_t(bytes)); }

// The previews computed bare, as the frame must compute them.
struct Expected {
  Bitmap destination, resized;
  QString destinationText, whText, smoothText;
};

// Repeats the two-stage chain the frame is held to. The photo is encoded and decoded for the
// compression preview, and that decoded result, not the photo, is stretched and then encoded again
// at the same quality. The resize preview thus carries the loss of both passes. A resize of 0
// gives an empty target that the encoder rejects by throwing, so callers pass a percentage that
// leaves both sides above zero.
Expected Compute(const Bitmap& photo, int ratio, int resize) {
  Expected e;
  const uint8_t quality = QualityFromRatio(ratio);
  const JpegBytes first = EncodeJpeg(photo, quality, false);
  e.destination = DecodeJpegBytes(first);
  e.destinationText = QStringLiteral("压缩效果  ") + Kb(first.size()) + QStringLiteral(" KB");
  // The target is sized from the decoded image by the frame's own rounding rule. A 640x480 photo
  // at 50 gives 320x240. StretchBitmap then fills the target, whose size must already be set.
  Bitmap target(ScaledLength(e.destination.width, resize), ScaledLength(e.destination.height, resize));
  e.whText = QStringLiteral("宽度:%1\n高度:%2").arg(target.width).arg(target.height);
  StretchBitmap(target, e.destination);
  const JpegBytes second = EncodeJpeg(target, quality, false);
  e.resized = DecodeJpegBytes(second);
  e.smoothText = QStringLiteral("缩放效果 ") + Kb(second.size()) + QStringLiteral(" KB");
  return e;
}

}  // namespace

class FrameTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutAfterConstruction() {
    TScrollBoxFrame frame;
    frame.resize(700, 500);
    frame.show();
    // Geometry is settled only once the window is shown and its layouts have run, so the
    // measurements below must come after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    QCOMPARE(frame.PageControl1->count(), 2);
    QCOMPARE(frame.PageControl1->tabText(0), QStringLiteral("图片压缩"));
    QCOMPARE(frame.PageControl1->tabText(1), QStringLiteral("图片缩放"));
    QCOMPARE(frame.PageControl1->currentIndex(), 0);

    const struct {
      QWidget* widget;
      QString text;
    } captions[] = {
        {frame.GroupBox1, "显示方式"},   {frame.RadioButton1, "原图大小"}, {frame.RadioButton2, "缩 略 图"},
        {frame.GroupBox2, "压缩比例%"},  {frame.GroupBox4, "缩放比例%"},  {frame.Lab_source, "原图效果"},
        {frame.Lab_destination, "压缩效果"}, {frame.lbl_Smooth, "缩放效果"}, {frame.Lab_Percent, ""},
        {frame.Lab_WH, ""},
    };
    // Each widget class keeps its caption in a different property, so the cast picks the getter. A
    // widget matching none of the three would leave text empty, and would pass unnoticed if its
    // expected caption were empty too.
    for (const auto& c : captions) {
      QString text;
      if (auto* label = qobject_cast<QLabel*>(c.widget)) text = label->text();
      else if (auto* box = qobject_cast<QGroupBox*>(c.widget)) text = box->title();
      else if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) text = button->text();
      QCOMPARE(text, c.text);
      QCOMPARE(c.widget->font().pixelSize(), 12);
      QCOMPARE(c.widget->font().family(), SongTiFont().family());
    }

    QCOMPARE(frame.Panel1->height(), 58);
    QCOMPARE(frame.GroupBox1->width(), 122);
    QCOMPARE(frame.RadioButton1->geometry(), QRect(16, 17, 73, 17));
    QCOMPARE(frame.RadioButton2->geometry(), QRect(16, 33, 73, 17));
    QVERIFY(frame.RadioButton1->isChecked());
    QVERIFY(!frame.RadioButton2->isChecked());
    QCOMPARE(frame.Lab_Percent->width(), 30);
    QVERIFY(frame.Lab_Percent->x() > frame.TrkAngle->x());  // right of the slider
    QCOMPARE(frame.Lab_Percent->alignment(), Qt::AlignCenter);
    for (QLabel* label : {frame.Lab_source, frame.Lab_destination}) QCOMPARE(label->height(), 12);
    QCOMPARE(frame.Lab_source->y(), frame.Pan_source->contentsRect().top());
    QCOMPARE(frame.Lab_destination->y(), frame.Pan_destination->contentsRect().top());
    QCOMPARE(frame.Splitter1->handleWidth(), 3);
    QCOMPARE(frame.Box_source->parentWidget(), frame.Pan_source);
    QCOMPARE(frame.Box_destination->parentWidget(), frame.Pan_destination);
    QCOMPARE(frame.Box_resize->parentWidget(), frame.TabSheet_Resize);
    // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 is the first free row
    // below it. For a label at y 0 with height 12, bottom() is 11 and the box has to start at 12.
    // Together with the next check, this proves that the box fills the rest of the pane without a
    // gap.
    QCOMPARE(frame.Box_source->y(), frame.Lab_source->geometry().bottom() + 1);
    QCOMPARE(frame.Box_source->geometry().bottom(), frame.Pan_source->contentsRect().bottom());

    // The second page is measured only after it has been made current and the pending layout
    // events have been delivered. Before that, its geometry may not be the final one.
    frame.PageControl1->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QCOMPARE(frame.Panel2->height(), 58);
    QCOMPARE(frame.Lab_WH->width(), 64);
    QVERIFY(frame.Lab_WH->x() > frame.RzTrackBar1->x());
    QCOMPARE(frame.Lab_WH->alignment(), Qt::AlignCenter);
    QCOMPARE(frame.lbl_Smooth->height(), 12);
    QVERIFY(frame.lbl_Smooth->y() >= frame.Panel2->geometry().bottom());
    QCOMPARE(frame.Box_resize->y(), frame.lbl_Smooth->geometry().bottom() + 1);

    for (TRzTrackBar* slider : {frame.TrkAngle, frame.RzTrackBar1}) {
      QCOMPARE(slider->orientation(), Qt::Horizontal);
      QCOMPARE(slider->minimum(), 0);
      QCOMPARE(slider->maximum(), 100);
      QCOMPARE(slider->value(), 0);
      QCOMPARE(slider->tickPosition(), QSlider::NoTicks);
    }
    for (TPicScrollBox* box : {frame.Box_source, frame.Box_destination, frame.Box_resize})
      QVERIFY(box->cxImage->bitmap().empty());
  }

  // The source pane gets half of the frame's width in whole pixels: 583 / 2 = 291. The destination
  // pane takes what is left of the splitter after the 3-pixel handle. The splitter's own width is
  // read for that, because the tab control around it may make it narrower than the frame.
  void frameResizeHalves() {
    TScrollBoxFrame frame;
    frame.resize(583, 400);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.Pan_source->width(), 291);
    QCOMPARE(frame.Pan_destination->width(), frame.Splitter1->width() - 291 - 3);
    frame.resize(900, 400);
    QCoreApplication::processEvents();
    QCOMPARE(frame.Pan_source->width(), 450);
    // A width set by the splitter lasts until the next resize of the frame.
    frame.Splitter1->setSizes({200, frame.Splitter1->width() - 203});
    QCOMPARE(frame.Pan_source->width(), 200);
    // The frame is already 900 wide, and resizing a widget to its present size sends no resize
    // event, hence 901. Since 901 / 2 is again 450, the width of 200 can only have gone because
    // the halving ran again.
    frame.resize(901, 400);
    QCoreApplication::processEvents();
    QCOMPARE(frame.Pan_source->width(), 450);
  }

  // Each scale label is centred on the handle of its value; the handle and
  // the track lie below the label strip.
  void tickLocationsAreHandleCentres() {
    // Three widths, one of them odd, so that the mapping from value to pixel is checked with
    // different rounding. The slider is never shown: grab() paints it off screen, and that paint
    // emits DrawTick.
    for (int width : {200, 317, 640}) {
      ProbeTrackBar slider;
      slider.resize(width, 40);
      QVector<int> indices;
      QVector<QPoint> locations;
      // The lambda runs directly inside the paint, which is the only time the canvas is active. A
      // failing QCOMPARE here returns from the lambda alone. The failure is still recorded, but
      // the outer function carries on.
      connect(&slider, &TRzTrackBar::DrawTick, [&](TRzTrackBar* bar, QPainter* canvas, QPoint location, int index) {
        QCOMPARE(bar, &slider);
        QVERIFY(canvas && canvas->isActive());
        indices.append(index);
        locations.append(location);
      });
      slider.grab();
      // One signal per value from 0 to 100 makes 101. The count also requires that the grab paints
      // the slider just once, since a second pass would append all the indices again.
      QCOMPARE(indices.size(), 101);
      for (int v = 0; v <= 100; ++v) {
        QCOMPARE(indices[v], v);
        const QRect handle = slider.HandleAt(v);
        // A handle of odd width has its centre on a half pixel, while the tick location is a whole
        // one. With the handle at x 10 and width 11 the centre is 15.5, so both 15 and 16 are
        // accepted.
        QVERIFY2(std::abs(locations[v].x() - (handle.x() + handle.width() / 2.0)) <= 0.5,
                 qPrintable(QString("width %1 value %2").arg(width).arg(v)));
        QCOMPARE(locations[v].y(), 0);
        QVERIFY(handle.top() >= slider.LabelStripHeight());
      }
      QVERIFY(slider.Groove().top() >= slider.LabelStripHeight());
      QVERIFY(slider.HandleAt(0).left() >= 0);
      QVERIFY(slider.HandleAt(100).right() < width);
    }
  }

  // Sizes the splitters allow: the main window's list splitter leaves the
  // frame 100 pixels at least, its browser splitter 160 of width.
  static void frameSizes() {
    // Shared by the two size-driven tests below, which both fetch the column as a QSize under the
    // name "size". A change of either the name or the type must be made in both of them.
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest") << QSize(160, 100);
    QTest::newRow("narrowest") << QSize(160, 463);
    QTest::newRow("lowest") << QSize(498, 100);
    QTest::newRow("between") << QSize(230, 130);
    QTest::newRow("designed") << QSize(498, 463);
    QTest::newRow("large") << QSize(1400, 900);
  }

  // Every control inside its parent's area and clear of its neighbours, on
  // both tabs; the panels above the panes keep their 58 pixels.
  void controlsStayInsideTheirAreas_data() { frameSizes(); }
  void controlsStayInsideTheirAreas() {
    QFETCH(QSize, size);
    QWidget host;
    host.resize(1500, 1000);
    TScrollBoxFrame frame(&host);
    // The frame is a child of a large host and in no layout, so it gets exactly the size of the
    // row. A window manager could refuse a top-level window as small as 160x100.
    frame.setGeometry(QRect(QPoint(0, 0), size));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Works with x + width and y + height, the first column and row beyond the rectangle. A
    // control that ends exactly on its parent's edge, such as x 100 and width 60 in an area 160
    // wide, is inside.
    const auto inside = [](const QRect& r, const QRect& area) {
      return r.left() >= area.left() && r.top() >= area.top() && r.x() + r.width() <= area.x() + area.width() &&
             r.y() + r.height() <= area.y() + area.height();
    };
    const auto text = [](const QRect& r) {
      return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    // Neighbours: the controls that share a parent.
    const QList<QList<QWidget*>> tabs[] = {
        {{frame.Panel1, frame.Splitter1},
         {frame.GroupBox1, frame.GroupBox2},
         // Their designed places overlap by one pixel.
         {frame.RadioButton1},
         {frame.RadioButton2},
         {frame.TrkAngle, frame.Lab_Percent},
         {frame.Pan_source, frame.Pan_destination},
         {frame.Lab_source, frame.Box_source},
         {frame.Lab_destination, frame.Box_destination}},
        {{frame.Panel2, frame.lbl_Smooth, frame.Box_resize}, {frame.GroupBox4}, {frame.RzTrackBar1, frame.Lab_WH}},
    };
    for (int tab = 0; tab < 2; ++tab) {
      frame.PageControl1->setCurrentIndex(tab);
      QCoreApplication::processEvents();
      for (const QList<QWidget*>& neighbours : tabs[tab]) {
        for (int i = 0; i < neighbours.size(); ++i) {
          QWidget* w = neighbours[i];
          // geometry() is in the parent's coordinates, so it is compared with the parent's rect(),
          // which starts at 0,0. This is also why a group may hold only widgets with the same
          // parent: otherwise the overlap check below would mix coordinate systems.
          const QRect area = w->parentWidget()->rect();
          QVERIFY2(inside(w->geometry(), area),
                   qPrintable(QString("%1: %2 outside %3").arg(w->metaObject()->className(), text(w->geometry()), text(area))));
          // Starting at i + 1 tests each pair once and never a widget against itself. A group with
          // a single entry is therefore checked only against its parent.
          for (int j = i + 1; j < neighbours.size(); ++j)
            QVERIFY2(!w->geometry().intersects(neighbours[j]->geometry()),
                     qPrintable(QString("%1 over %2").arg(text(w->geometry()), text(neighbours[j]->geometry()))));
        }
      }
    }
    QCOMPARE(frame.Panel1->height(), 58);
    QCOMPARE(frame.Panel2->height(), 58);
    QCOMPARE(frame.GroupBox1->width(), 122);
  }

  // The painted strip: ink only inside the boxes of the labels shown, every
  // such box inked, the boxes apart from each other and inside the slider;
  // all eleven where the slider is long enough, fewer (never overlapping)
  // where it is not.
  void scaleLabelsArePainted_data() { frameSizes(); }
  // Recomputes where the labels should be from TickLocation, ScaleLabelStep and the font metrics,
  // then compares that with the pixels in both directions: no ink outside a box, and no box
  // without ink. The painting code has to use the same font, step and centring, or the boxes here
  // no longer describe it.
  void scaleLabelsArePainted() {
    QFETCH(QSize, size);
    QWidget host;
    host.resize(1500, 1000);
    TScrollBoxFrame frame(&host);
    frame.setGeometry(QRect(QPoint(0, 0), size));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    for (int tab = 0; tab < 2; ++tab) {
      frame.PageControl1->setCurrentIndex(tab);
      QCoreApplication::processEvents();
      TRzTrackBar* slider = tab == 0 ? frame.TrkAngle : frame.RzTrackBar1;
      if (slider->width() == 0) continue;  // no room left for it at all
      // The slider is transparent: grab it over its parent's background.
      const QImage shot =
          slider->parentWidget()->grab(slider->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
      const QFontMetrics metrics(SongTiFont());
      // The step depends on the distance between the two end ticks and on the width of "100", the
      // widest label. A step of 10 gives eleven labels, 0 to 100. A step of 0 means that no label
      // fits.
      const int step = ScaleLabelStep(slider->TickLocation(100).x() - slider->TickLocation(0).x(),
                                      metrics.horizontalAdvance(QStringLiteral("100")));
      if (size.width() >= 498) QCOMPARE(step, 10);
      QVector<QPair<int, int>> boxes;  // [left, right)
      // The test for step > 0 keeps a zero step from looping forever. The box list then stays
      // empty, and any ink in the strip counts as a failure.
      for (int v = 0; step > 0 && v <= 100; v += step) {
        const int tw = metrics.horizontalAdvance(QString::number(v));
        // Centres the text with integer division. A tick at x 50 and a text width of 18 give the
        // box from 41 up to, but not including, 59. An odd width of 7 gives 47 up to 54.
        const int left = slider->TickLocation(v).x() - tw / 2;
        boxes.append({left, left + tw});
      }
      for (int i = 0; i < boxes.size(); ++i) {
        QVERIFY2(boxes[i].first >= 0 && boxes[i].second <= slider->width(), qPrintable(QString("label %1").arg(i)));
        // Asks for at least one blank column between neighbours, not just boxes that do not
        // overlap: after a box that ends at 59 the next may start at 60 at the earliest.
        if (i > 0) QVERIFY2(boxes[i].first >= boxes[i - 1].second + 1, qPrintable(QString("label %1").arg(i)));
      }
      // The top row serves as the background sample because the labels leave it blank, even in the
      // middle where one may stand. The last loop of this test checks that row over the full
      // width.
      const QRgb background = shot.pixel(shot.width() / 2, 0);
      // A column counts as inked when a pixel in the label strip is more than 60 grey levels
      // darker than the background. With a background of 240 that means below 180, so faint
      // smoothing at the edges of a glyph is ignored. The handle and track lie below the strip and
      // are not scanned.
      auto inked = [&](int x) {
        for (int y = 0; y < slider->LabelStripHeight(); ++y)
          if (qGray(shot.pixel(x, y)) + 60 < qGray(background)) return true;
        return false;
      };
      for (int x = 0; x < shot.width(); ++x) {
        bool inBox = false;
        // One extra column on either side allows for glyph edges that reach past the measured
        // advance. The box from 41 up to 59 thus admits ink in columns 40 to 59.
        for (const auto& b : boxes) inBox |= x >= b.first - 1 && x < b.second + 1;
        if (inked(x)) QVERIFY2(inBox, qPrintable(QString("ink at column %1").arg(x)));
      }
      for (const auto& b : boxes) {
        bool any = false;
        // The range is clamped to the image because reading a pixel outside it is invalid.
        for (int x = std::max(0, b.first); x < std::min(shot.width(), b.second); ++x) any |= inked(x);
        QVERIFY2(any, qPrintable(QString("no label at %1").arg(b.first)));
      }
      for (int x = 0; x < shot.width(); ++x) QVERIFY(qGray(shot.pixel(x, 0)) + 60 >= qGray(background));  // y = 1 and below
    }
  }

  // Each row starts from 50. The page keys move by 1 like the arrows, and PageUp raises the value.
  // Plus and minus act only with the keypad modifier, so the last row sends the same minus key
  // without it and expects no change.
  void sliderKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");
    const int keypad = int(Qt::KeypadModifier);
    QTest::newRow("Left") << int(Qt::Key_Left) << 0 << 49;
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 49;
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << keypad << 49;
    QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 51;
    QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 51;
    QTest::newRow("keypad plus") << int(Qt::Key_Plus) << keypad << 51;
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0 << 51;
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0 << 49;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0 << 0;
    QTest::newRow("End") << int(Qt::Key_End) << 0 << 100;
    QTest::newRow("main-keyboard minus") << int(Qt::Key_Minus) << 0 << 50;
  }
  void sliderKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    TRzTrackBar slider;
    slider.setValue(50);
    QSignalSpy changes(&slider, &TRzTrackBar::valueChanged);
    QTest::keyClick(&slider, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(slider.value(), expected);
    // An expected value of 50 marks a key the slider ignores, which must emit nothing. Any other
    // key must emit exactly one signal, even Home and End, which jump 50 values at once.
    QCOMPARE(changes.count(), expected == 50 ? 0 : 1);
  }

  // The signal count rises only when the stored value differs. The second 5 adds nothing, and 150
  // is clamped to 100 and counts as one change. At the maximum, End and Right leave both the value
  // and the count alone.
  void changeEventOnlyForNewValues() {
    TRzTrackBar slider;
    QSignalSpy changes(&slider, &TRzTrackBar::valueChanged);
    slider.setValue(0);
    QCOMPARE(changes.count(), 0);
    slider.setValue(5);
    slider.setValue(5);
    QCOMPARE(changes.count(), 1);
    slider.setValue(150);
    QCOMPARE(slider.value(), 100);
    QCOMPARE(changes.count(), 2);
    QTest::keyClick(&slider, Qt::Key_End);
    QTest::keyClick(&slider, Qt::Key_Right);
    QCOMPARE(changes.count(), 2);
  }

  // A press on the track steps 1 toward the click and repeats while held
  // until the thumb is at the click; a press on the thumb itself steps nothing.
  void trackClickSteps() {
    ProbeTrackBar slider;
    slider.resize(400, 40);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    const int y = slider.Groove().center().y();
    const QPoint at5(slider.TickLocation(5).x(), y);
    QTest::mousePress(&slider, Qt::LeftButton, {}, at5);
    QCOMPARE(slider.value(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(slider.value(), 5, 3000);
    // The repeat ends there: no timer is left to step further.
    // The repeat goes on while the button is held, and steps no further.
    const int repeats = slider.timerEvents;
    QTRY_VERIFY(slider.timerEvents >= repeats + 2);
    QCOMPARE(slider.value(), 5);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at5);

    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(slider.TickLocation(90).x(), y));
    QCOMPARE(slider.value(), 6);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(slider.TickLocation(0).x(), y));
    QCOMPARE(slider.value(), 5);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.HandleAt(5).center());
    QCOMPARE(slider.value(), 5);
  }

  // Without a photo, moving a slider must not compute a preview. Lab_Percent follows its slider
  // anyway, while the size labels keep their bare captions and Lab_WH stays empty.
  void startStateWithoutPhoto() {
    TScrollBoxFrame frame;
    frame.SetCompressionRatio(75);
    frame.SetResizePercentage(100);
    QCOMPARE(frame.TrkAngle->value(), 75);
    QCOMPARE(frame.RzTrackBar1->value(), 100);
    QCOMPARE(frame.CompressionRatio(), 75);
    QCOMPARE(frame.ResizePercentage(), 100);
    QCOMPARE(frame.Lab_Percent->text(), QStringLiteral("75% "));
    QCOMPARE(frame.Lab_destination->text(), QStringLiteral("压缩效果"));
    QCOMPARE(frame.lbl_Smooth->text(), QStringLiteral("缩放效果"));
    QCOMPARE(frame.Lab_WH->text(), QString());
    frame.TrkAngle->setValue(0);
    QCOMPARE(frame.Lab_Percent->text(), QStringLiteral("0% "));
    frame.TrkAngle->setValue(100);
    QCOMPARE(frame.Lab_Percent->text(), QStringLiteral("100% "));
    frame.RzTrackBar1->setValue(3);
    QCOMPARE(frame.Lab_WH->text(), QString());
    QCOMPARE(frame.lbl_Smooth->text(), QStringLiteral("缩放效果"));
    for (TPicScrollBox* box : {frame.Box_source, frame.Box_destination, frame.Box_resize})
      QVERIFY(box->cxImage->bitmap().empty());
  }

  // Loading the photo and moving the sliders, against the codec run here.
  void previewsMatchTheCodec_data() {
    QTest::addColumn<int>("ratio");
    QTest::addColumn<int>("resize");
    QTest::newRow("defaults") << 75 << 100;
    QTest::newRow("quality 100, 33 %") << 0 << 33;
    QTest::newRow("quality 0, 50 %") << 100 << 50;
  }
  void previewsMatchTheCodec() {
    QFETCH(int, ratio);
    QFETCH(int, resize);
    ErrorBoxRecorder errors;
    const Bitmap photo = Photo();
    TScrollBoxFrame frame;
    frame.show();
    // The sliders are set before the photo is loaded, so this checks that loading uses the values
    // already in place. The test below covers changes made after loading.
    frame.TrkAngle->setValue(ratio);
    frame.RzTrackBar1->setValue(resize);
    LoadIntoPanes(frame, photo);

    const Expected e = Compute(photo, ratio, resize);
    // The size shown comes from the byte count passed in, not from the bitmap: 150000 / 1024 is
    // about 146.5, shown as 146.
    QCOMPARE(frame.Lab_source->text(), QStringLiteral("原图效果  146 KB"));
    QCOMPARE(frame.Lab_Percent->text(), QString::number(ratio) + "% ");
    QCOMPARE(frame.Lab_destination->text(), e.destinationText);
    QCOMPARE(frame.Lab_WH->text(), e.whText);
    QCOMPARE(frame.lbl_Smooth->text(), e.smoothText);
    QVERIFY(SamePixels(frame.Box_source->cxImage->bitmap(), photo));
    QVERIFY(SamePixels(frame.Box_destination->cxImage->bitmap(), e.destination));
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), e.resized));
    QCOMPARE(frame.Box_destination->cxImage->size(), QSize(640, 480));
    QCOMPARE(frame.Box_resize->cxImage->size(), QSize(e.resized.width, e.resized.height));
    QVERIFY(errors.texts.isEmpty());
  }

  void slidersRecomputeTheirPreviews() {
    ErrorBoxRecorder errors;
    const Bitmap photo = Photo();
    TScrollBoxFrame frame;
    frame.TrkAngle->setValue(75);
    frame.RzTrackBar1->setValue(100);
    LoadIntoPanes(frame, photo);
    QCOMPARE(frame.Lab_WH->text(), QStringLiteral("宽度:640\n高度:480"));

    // The resize slider touches only the resize preview.
    const QString destinationText = frame.Lab_destination->text();
    const uint8_t* destinationPixels = frame.Box_destination->cxImage->bitmap().pixels.data();
    // A key's update runs once the waiting input is handled (the burst test
    // below); its label shows at once.
    QSignalSpy shown(&frame, &TScrollBoxFrame::PreviewsShown);
    QTest::keyClick(frame.RzTrackBar1, Qt::Key_PageDown);
    QTRY_COMPARE(shown.count(), 1);
    Expected e = Compute(photo, 75, 99);
    QCOMPARE(frame.Lab_WH->text(), e.whText);
    QCOMPARE(frame.lbl_Smooth->text(), e.smoothText);
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), e.resized));
    QCOMPARE(frame.Lab_destination->text(), destinationText);
    QCOMPARE(frame.Box_destination->cxImage->bitmap().pixels.data(), destinationPixels);
    QCOMPARE(frame.Lab_Percent->text(), QStringLiteral("75% "));

    // The compression slider recomputes both, from the source pane.
    QTest::keyClick(frame.TrkAngle, Qt::Key_Home);
    QCOMPARE(frame.Lab_Percent->text(), QStringLiteral("0% "));
    QCOMPARE(shown.count(), 1);
    QTRY_COMPARE(shown.count(), 2);
    e = Compute(photo, 0, 99);
    QCOMPARE(frame.Lab_destination->text(), e.destinationText);
    QVERIFY(SamePixels(frame.Box_destination->cxImage->bitmap(), e.destination));
    QCOMPARE(frame.lbl_Smooth->text(), e.smoothText);
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), e.resized));
    QVERIFY(SamePixels(frame.Box_source->cxImage->bitmap(), photo));
    QVERIFY(errors.texts.isEmpty());
  }

  // Input that waits while an update runs moves the slider first: one key or
  // notch starts an update, nine more arrive meanwhile, and only one more
  // update runs, for the last position, with the panes and labels of a
  // single step there. Lab_Percent shows every position as it is taken.
  void burstRunsTheUpdateInFlightAndOneMore_data() {
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("wheel");
    QTest::newRow("TrkAngle, keys") << true << false;
    QTest::newRow("TrkAngle, wheel") << true << true;
    QTest::newRow("RzTrackBar1, keys") << false << false;
    QTest::newRow("RzTrackBar1, wheel") << false << true;
  }
  void burstRunsTheUpdateInFlightAndOneMore() {
    QFETCH(bool, compress);
    QFETCH(bool, wheel);
    ErrorBoxRecorder errors;
    const Bitmap photo = Photo();
    TScrollBoxFrame frame;
    frame.TrkAngle->setValue(40);
    frame.RzTrackBar1->setValue(80);
    LoadIntoPanes(frame, photo);
    TRzTrackBar* slider = compress ? frame.TrkAngle : frame.RzTrackBar1;
    const int start = slider->value();
    const int step = wheel ? WheelStep(*slider) : 1;

    QStringList percentShown;
    QList<int> thumbShown;
    connect(slider, &TRzTrackBar::valueChanged, &frame, [&] {
      percentShown.append(frame.Lab_Percent->text());
      thumbShown.append(slider->sliderPosition());
    });
    const auto post = [&] {
      if (wheel)
        QCoreApplication::postEvent(slider, new QWheelEvent(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(),
                                                            QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                                            Qt::NoScrollPhase, false));
      else
        QCoreApplication::postEvent(slider, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
    };
    QSignalSpy shown(&frame, &TScrollBoxFrame::PreviewsShown);
    // The nine arrive while the first update runs: posted from inside it.
    bool posted = false;
    connect(&frame, &TScrollBoxFrame::PreviewsShown, &frame, [&] {
      if (std::exchange(posted, true)) return;
      for (int i = 0; i < 9; ++i) post();
    });
    post();
    QTRY_COMPARE(slider->value(), start + 10 * step);
    QTRY_COMPARE(shown.count(), 2);
    zur_test::DeliverPostedEvents();
    QCOMPARE(shown.count(), 2);

    QList<int> positions;
    QStringList percents;
    for (int i = 1; i <= 10; ++i) {
      positions.append(start + i * step);
      percents.append(QString::number(compress ? start + i * step : 40) + "% ");
    }
    QCOMPARE(thumbShown, positions);
    QCOMPARE(percentShown, percents);
    const Expected e = compress ? Compute(photo, start + 10 * step, 80) : Compute(photo, 40, start + 10 * step);
    QCOMPARE(frame.Lab_destination->text(), e.destinationText);
    QCOMPARE(frame.Lab_WH->text(), e.whText);
    QCOMPARE(frame.lbl_Smooth->text(), e.smoothText);
    QVERIFY(SamePixels(frame.Box_destination->cxImage->bitmap(), e.destination));
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), e.resized));
    QVERIFY(errors.texts.isEmpty());
  }

  // A value set by the program updates at once, as before.
  void programmedPositionUpdatesAtOnce() {
    const Bitmap photo = Photo();
    TScrollBoxFrame frame;
    frame.RzTrackBar1->setValue(100);
    LoadIntoPanes(frame, photo);
    QSignalSpy shown(&frame, &TScrollBoxFrame::PreviewsShown);
    frame.SetCompressionRatio(30);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(frame.Lab_destination->text(), Compute(photo, 30, 100).destinationText);
    zur_test::DeliverPostedEvents();
    QCOMPARE(shown.count(), 1);
  }

  // Exact halves go to the even neighbour: 5 at 50 % is 2.5 and becomes 2, while 7 is 3.5 and
  // becomes 4. Plain rounding up would give 3 and 4, and truncation 2 and 3. The second case has
  // exact results, 3000 * 33 / 100 = 990 and 2000 * 33 / 100 = 660.
  void smallSidesRoundAsTheScalerDoes() {
    TScrollBoxFrame frame;
    frame.RzTrackBar1->setValue(50);
    LoadIntoPanes(frame, Bitmap(5, 7));
    QCOMPARE(frame.Lab_WH->text(), QStringLiteral("宽度:2\n高度:4"));
    frame.RzTrackBar1->setValue(33);
    LoadIntoPanes(frame, Bitmap(3000, 2000));
    QCOMPARE(frame.Lab_WH->text(), QStringLiteral("宽度:990\n高度:660"));
  }

  // A zero side: the box reports the empty-input error, Lab_WH shows the zero
  // size, the resize pane and its label keep what they had, and the
  // compression tab is still updated first on every change of TrkAngle.
  void zeroSizeResizeReportsTheCodecError() {
    ErrorBoxRecorder errors;
    const Bitmap photo = Photo();
    TScrollBoxFrame frame;
    frame.TrkAngle->setValue(40);
    frame.RzTrackBar1->setValue(50);
    LoadIntoPanes(frame, photo);
    // The text and pixels of the last good preview are kept, to be compared after the failures
    // below.
    const QString smooth = frame.lbl_Smooth->text();
    const Bitmap resized = frame.Box_resize->cxImage->bitmap();

    // When the update is started by a slider signal, the error ends in the error box and does not
    // leave setValue. The direct calls further down throw to their caller instead.
    frame.RzTrackBar1->setValue(0);
    QCOMPARE(errors.texts, QStringList{QStringLiteral("JPEG error #42.")});
    QCOMPARE(frame.Lab_WH->text(), QStringLiteral("宽度:0\n高度:0"));
    QCOMPARE(frame.lbl_Smooth->text(), smooth);
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), resized));

    frame.TrkAngle->setValue(10);
    QCOMPARE(errors.texts.size(), 2);
    QCOMPARE(errors.texts.last(), QStringLiteral("JPEG error #42."));
    // Only destinationText is used, and it does not depend on the percentage. 100 is passed
    // because the slider's present 0 would make Compute itself throw.
    QCOMPARE(frame.Lab_destination->text(), Compute(photo, 10, 100).destinationText);
    QCOMPARE(frame.Lab_Percent->text(), QStringLiteral("10% "));
    QCOMPARE(frame.lbl_Smooth->text(), smooth);

    // The update itself lets the error through to its caller.
    QVERIFY_THROWS_EXCEPTION(std::exception, frame.UpdateResizePreview());
    // And the program goes on: a valid percentage works again.
    frame.RzTrackBar1->setValue(20);
    // The count is still 2: the exception from the direct call did not also go to the error box,
    // and the valid percentage raised no new error.
    QCOMPARE(errors.texts.size(), 2);
    QCOMPARE(frame.lbl_Smooth->text(), Compute(photo, 10, 20).smoothText);

    // Showing a photo at a zero size fails after the panes, Lab_source and
    // the compression tab were set.
    frame.RzTrackBar1->setValue(0);
    const Bitmap other(64, 48);
    QVERIFY_THROWS_EXCEPTION(std::exception, frame.ShowPhoto(other, 2560));
    QCOMPARE(frame.Lab_source->text(), QStringLiteral("原图效果  2 KB"));
    QVERIFY(SamePixels(frame.Box_source->cxImage->bitmap(), other));
    QCOMPARE(frame.Box_destination->cxImage->bitmap().width, 64);
    // The resize pane holds the new photo itself, not the earlier preview. ShowPhoto puts the
    // photo into this pane before it computes the previews, and the failed resize never replaces
    // it.
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), other));
  }

  // The double-click's load streams the file's decode into the previews:
  // the same panes and labels as ShowPhoto of the decoded photo; a file that
  // cannot be decoded leaves the frame as it was, and a zero-size resize
  // fails after the source pane and the compression tab were set.
  void photoFileShowsAsTheDecodedPhoto() {
    const std::filesystem::path path = std::filesystem::path(ZUR_TEST_DATA) / "photo_640x480.jpg";
    const Bitmap photo = Photo();
    TScrollBoxFrame frame;
    frame.TrkAngle->setValue(30);
    frame.RzTrackBar1->setValue(50);
    frame.ShowPhotoFile(path, 150000);
    const Expected e = Compute(photo, 30, 50);
    QCOMPARE(frame.Lab_source->text(), QStringLiteral("原图效果  146 KB"));
    QCOMPARE(frame.Lab_destination->text(), e.destinationText);
    QCOMPARE(frame.Lab_WH->text(), e.whText);
    QCOMPARE(frame.lbl_Smooth->text(), e.smoothText);
    QVERIFY(SamePixels(frame.Box_source->cxImage->bitmap(), photo));
    QVERIFY(SamePixels(frame.Box_destination->cxImage->bitmap(), e.destination));
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), e.resized));

    const std::filesystem::path notJpeg = std::filesystem::path(ZUR_TEST_DATA) / "notjpeg.jpg";
    // The decode fails before anything is shown, so the label still reads 146 KB and not a text
    // for the 10 bytes passed here.
    QVERIFY_THROWS_EXCEPTION(std::exception, frame.ShowPhotoFile(notJpeg, 10));
    QCOMPARE(frame.Lab_source->text(), QStringLiteral("原图效果  146 KB"));
    QVERIFY(SamePixels(frame.Box_source->cxImage->bitmap(), photo));
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), e.resized));

    // With signals blocked, the slider takes the value 0 without starting an update. The zero size
    // is then first met inside ShowPhotoFile, and no error box opens here, where no recorder is
    // installed to catch it.
    frame.RzTrackBar1->blockSignals(true);
    frame.RzTrackBar1->setValue(0);
    frame.RzTrackBar1->blockSignals(false);
    const std::filesystem::path small = std::filesystem::path(ZUR_TEST_DATA) / "photo_160x120.jpg";
    QVERIFY_THROWS_EXCEPTION(std::exception, frame.ShowPhotoFile(small, 2560));
    QCOMPARE(frame.Lab_source->text(), QStringLiteral("原图效果  2 KB"));
    QCOMPARE(frame.Lab_WH->text(), QStringLiteral("宽度:0\n高度:0"));
    QCOMPARE(frame.Box_destination->cxImage->bitmap().width, 160);
    // As with ShowPhoto, the resize pane is left with the newly decoded photo when the resize
    // fails, so both panes hold the same 160x120 picture.
    QVERIFY(SamePixels(frame.Box_resize->cxImage->bitmap(), frame.Box_source->cxImage->bitmap()));
  }
};

// Generates a main() that creates the QApplication the widgets need before any test runs. The moc
// output is included below it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(FrameTest)
#include "FrameTest.moc"
