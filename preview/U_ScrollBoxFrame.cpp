/*
 * Builds a two-tab preview frame and keeps its pictures in step with two percentage sliders. One
 * tab shows a photo beside its compressed copy, the other shows a resized copy of that compressed
 * picture. A slider moved by the user only marks work as waiting and posts one call, while a
 * change from code runs at once. Each run builds a request that points at the panes' own bitmaps,
 * sends it through the pipeline, then fills panes and captions in step order. The source pane must
 * be filled first, because the other panes fall back on it when a step fails.
 */
#include "preview/U_ScrollBoxFrame.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "preview/PreviewRules.h"
#include "ui/ErrorBox.h"
#include "ui/UiCommon.h"

TScrollBoxFrame* ScrollBoxFrame = nullptr;

namespace {

// The scale label of a tick: every tenth value, centred on Location.X, top
// at 1; on a slider too short for all eleven, only those of ScaleLabelStep.
void DrawScaleLabel(const TRzTrackBar* slider, QPainter* canvas, QPoint location, int index) {
  // Painting raises this for each tick value, so the cheap test comes before any font work.
  if (index % 10 != 0) return;
  const QFont font = SongTiFont();
  const QFontMetrics metrics(font);
  // The distance in pixels between the thumb centres of the lowest and highest value, which is the
  // room the labels share. The highest value's text is measured as the widest label.
  const int span = slider->TickLocation(slider->maximum()).x() - slider->TickLocation(slider->minimum()).x();
  const int step = ScaleLabelStep(span, metrics.horizontalAdvance(QString::number(slider->maximum())));
  // Step 0 draws no label, and it must be tested first because the remainder by zero is undefined.
  // With a step of 20, for example, 0, 20, 40 up to 100 are drawn and 10 or 30 are skipped.
  if (step == 0 || index % step != 0) return;
  canvas->setBackgroundMode(Qt::TransparentMode);
  canvas->setBrush(Qt::NoBrush);
  canvas->setFont(font);
  const QString text = QString::number(index);
  const int left = TickLabelLeft(location.x(), metrics.horizontalAdvance(text));
  // drawText takes the baseline, so adding the ascent puts the top of the text line at y 1.
  canvas->drawText(QPoint(left, 1 + metrics.ascent()), text);
}

// Lays out its widgets along a strip by StripParts: the fixed ones with
// their lengths, then the filling one (or the filling one first), each
// across the whole breadth. It asks its parent for no minimum, so a short
// parent cuts the last parts instead of letting them overlap.
class StripLayout : public QLayout {
 public:
  // Add the fixed widgets first, in their order, and the filling one last.
  StripLayout(QWidget* parent, Qt::Orientation orientation, std::vector<int> fixedLengths, bool fillerFirst = false)
      : QLayout(parent), orientation_(orientation), fixed_(std::move(fixedLengths)), fillerFirst_(fillerFirst) {
    // Qt's style would otherwise supply its own margins and spacing, and the strips' pixel lengths
    // would no longer add up. A caller that wants margins sets them after construction.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
  }
  // A QLayout owns its items but the base class does not delete them. takeAt returns null once the
  // list is empty, which ends the loop. The widgets themselves belong to their parent widgets.
  ~StripLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }

  // addWidget ends up here with the widget wrapped in an item. The order of these calls decides
  // which length each widget gets.
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

  // Along the strip, fixed items count with their given length and the filling one with its own
  // hint; across it, the largest hint counts. The second tab therefore asks for 58 + 12 plus the
  // pane's hinted height.
  QSize sizeHint() const override {
    int along = 0, across = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      const QSize hint = items_[i]->sizeHint();
      const bool vertical = orientation_ == Qt::Vertical;
      along += i < fixed_.size() ? fixed_[i] : (vertical ? hint.height() : hint.width());
      across = std::max(across, vertical ? hint.width() : hint.height());
    }
    const QMargins m = contentsMargins();
    return orientation_ == Qt::Vertical ? QSize(across, along) + QSize(m.left() + m.right(), m.top() + m.bottom())
                                        : QSize(along, across) + QSize(m.left() + m.right(), m.top() + m.bottom());
  }

  void setGeometry(const QRect& rect) override {
    // The base class stores the rectangle that contentsRect reads on the next line, so this call
    // has to come first.
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    const bool vertical = orientation_ == Qt::Vertical;
    const std::vector<StripPart> parts = StripParts(vertical ? area.height() : area.width(), fixed_, fillerFirst_);
    for (size_t p = 0; p < parts.size(); ++p) {
      // Parts in placement order; the filling widget is the last one added.
      const size_t filler = fixed_.size();
      // Turns a place on the strip into an index in items_. With one fixed length and the filler
      // first, place 0 takes item 1 (the filler) and place 1 takes item 0. Without fillerFirst_
      // both orders are the same.
      const size_t item = fillerFirst_ ? (p == 0 ? filler : p - 1) : p;
      // There can be more parts than widgets while the strip is still being filled, for example a
      // panel that has its caption but not yet its pane.
      if (item >= items_.size()) continue;
      const StripPart part = parts[p];
      items_[item]->setGeometry(vertical ? QRect(area.x(), area.y() + part.start, area.width(), part.length)
                                         : QRect(area.x() + part.start, area.y(), part.length, area.height()));
    }
  }

 private:
  Qt::Orientation orientation_;
  std::vector<int> fixed_;
  bool fillerFirst_;
  // Items in the order they were added: those below fixed_.size() have the length at the same
  // index in fixed_, and the one at fixed_.size() fills the rest.
  std::vector<QLayoutItem*> items_;
};

// Used on both tabs, so their top panels have the same height and nothing jumps when the user
// changes tabs.
constexpr int kTopPanelHeight = 58;
constexpr int kCaptionHeight = 12;

// A pane's caption: one 12-pixel line, centred; its strip gives the height.
QLabel* MakeLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  // The text never widens its panel (the splitter halves it) nor sets its height.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  return label;
}

QVBoxLayout* Column(QWidget* parent) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

// A percentage slider filling box, its value in a centred label of
// labelWidth pixels on the right.
TRzTrackBar* SliderWithLabel(QGroupBox* box, int labelWidth, QLabel** label) {
  // The label is added first because it is the fixed part, although it stands on the right: the
  // true argument puts the slider, added last, at the start of the strip.
  auto* row = new StripLayout(box, Qt::Horizontal, {labelWidth}, true);
  row->setContentsMargins(2, 0, 2, 2);
  auto* slider = new TRzTrackBar(box);
  *label = new QLabel(box);
  (*label)->setAlignment(Qt::AlignCenter);
  row->addWidget(*label);
  row->addWidget(slider);
  return slider;
}

QFrame* RaisedPanel(QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  return panel;
}

}  // namespace

// ---------------------------------------------------------------- frame

TScrollBoxFrame::TScrollBoxFrame(QWidget* parent) : QWidget(parent) {
  setFont(SongTiFont());
  // The widget is still hidden, so Qt holds the resize event back until it is shown. FrameResize
  // needs Splitter1 and is called directly at the end of the constructor.
  resize(498, 463);

  PageControl1 = new QTabWidget(this);
  Column(this)->addWidget(PageControl1);

  // Tab "图片压缩".
  TabSheet_Compress = new QWidget;
  // The page is created without a parent; the tab widget takes ownership of it here.
  PageControl1->addTab(TabSheet_Compress, QStringLiteral("图片压缩"));
  auto* compress = new StripLayout(TabSheet_Compress, Qt::Vertical, {kTopPanelHeight});

  Panel1 = new QWidget(TabSheet_Compress);
  auto* panel1 = new StripLayout(Panel1, Qt::Horizontal, {122});
  GroupBox1 = new QGroupBox(QStringLiteral("显示方式"), Panel1);
  RadioButton1 = new QRadioButton(QStringLiteral("原图大小"), GroupBox1);
  RadioButton1->setGeometry(16, 17, 73, 17);
  // Checked before toggled is connected, so no handler runs. None is needed: a new pane already
  // starts with AutoSize on and without client alignment, which is the state this button stands
  // for.
  RadioButton1->setChecked(true);
  RadioButton2 = new QRadioButton(QStringLiteral("缩 略 图"), GroupBox1);
  RadioButton2->setGeometry(16, 33, 73, 17);
  panel1->addWidget(GroupBox1);
  GroupBox2 = new QGroupBox(QStringLiteral("压缩比例%"), Panel1);
  panel1->addWidget(GroupBox2);
  TrkAngle = SliderWithLabel(GroupBox2, 30, &Lab_Percent);
  compress->addWidget(Panel1);

  Splitter1 = new QSplitter(Qt::Horizontal, TabSheet_Compress);
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  // The panels are resized once, when the handle is released, and not at every step of a drag.
  Splitter1->setOpaqueResize(false);
  Pan_source = RaisedPanel(Splitter1);
  Lab_source = MakeLabel(Pan_source, QStringLiteral("原图效果"));
  (new StripLayout(Pan_source, Qt::Vertical, {kCaptionHeight}))->addWidget(Lab_source);
  Pan_destination = RaisedPanel(Splitter1);
  Lab_destination = MakeLabel(Pan_destination, QStringLiteral("压缩效果"));
  (new StripLayout(Pan_destination, Qt::Vertical, {kCaptionHeight}))->addWidget(Lab_destination);
  Splitter1->addWidget(Pan_source);
  Splitter1->addWidget(Pan_destination);
  // The right panel takes every change of width, like a client-aligned one.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  compress->addWidget(Splitter1);

  // Tab "图片缩放".
  TabSheet_Resize = new QWidget;
  PageControl1->addTab(TabSheet_Resize, QStringLiteral("图片缩放"));
  auto* resizeTab = new StripLayout(TabSheet_Resize, Qt::Vertical, {kTopPanelHeight, kCaptionHeight});
  Panel2 = new QWidget(TabSheet_Resize);
  GroupBox4 = new QGroupBox(QStringLiteral("缩放比例%"), Panel2);
  (new StripLayout(Panel2, Qt::Horizontal, {}))->addWidget(GroupBox4);
  RzTrackBar1 = SliderWithLabel(GroupBox4, 64, &Lab_WH);
  resizeTab->addWidget(Panel2);
  lbl_Smooth = MakeLabel(TabSheet_Resize, QStringLiteral("缩放效果"));
  resizeTab->addWidget(lbl_Smooth);
  PageControl1->setCurrentIndex(0);

  // The panes, below their panels' top controls.
  Box_source = new TPicScrollBox(Pan_source);
  // The caption is already item 0 with its fixed height, so the pane, added second, becomes the
  // filling part. Adding it before the caption would swap their sizes.
  Pan_source->layout()->addWidget(Box_source);
  connect(Box_source, &TPicScrollBox::OnVScroll, this, &TScrollBoxFrame::SyncVertScroll);
  connect(Box_source, &TPicScrollBox::OnHScroll, this, &TScrollBoxFrame::SyncHorzScroll);
  Box_destination = new TPicScrollBox(Pan_destination);
  Pan_destination->layout()->addWidget(Box_destination);
  connect(Box_destination, &TPicScrollBox::OnVScroll, this, &TScrollBoxFrame::SyncVertScroll);
  connect(Box_destination, &TPicScrollBox::OnHScroll, this, &TScrollBoxFrame::SyncHorzScroll);
  Box_resize = new TPicScrollBox(TabSheet_Resize);
  // Third after the panel and the caption, so the pane takes all the height they leave.
  resizeTab->addWidget(Box_resize);

  // toggled also covers a change made from code or by the keyboard. It comes from both buttons at
  // each switch, so the handlers act only on the one that became checked.
  connect(RadioButton1, &QRadioButton::toggled, this, &TScrollBoxFrame::RadioButton1Toggled);
  connect(RadioButton2, &QRadioButton::toggled, this, &TScrollBoxFrame::RadioButton2Toggled);
  connect(TrkAngle, &TRzTrackBar::valueChanged, this, &TScrollBoxFrame::TrkAngleChange);
  connect(RzTrackBar1, &TRzTrackBar::valueChanged, this, &TScrollBoxFrame::RzTrackBar1Change);
  connect(TrkAngle, &TRzTrackBar::DrawTick, this, &TScrollBoxFrame::TrkAngleDrawTick);
  connect(RzTrackBar1, &TRzTrackBar::DrawTick, this, &TScrollBoxFrame::RzTrackBar1DrawTick);

  FrameResize(this);
}

void TScrollBoxFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FrameResize(this);
}

void TScrollBoxFrame::FrameResize(QObject*) {
  // The right panel gets what remains after the handle: with a splitter 490 wide, a handle of 3
  // and a left panel of 243, it gets 244. The max keeps a very narrow frame from giving a negative
  // size. A handle position chosen by the user is replaced at the next resize of the frame.
  const int left = SourcePanelWidth(width());
  Splitter1->setSizes({left, std::max(0, Splitter1->width() - Splitter1->handleWidth() - left)});
}

void TScrollBoxFrame::RadioButton1Toggled(bool checked) {
  if (checked) RadioButton1Click(RadioButton1);
}

void TScrollBoxFrame::RadioButton2Toggled(bool checked) {
  if (checked) RadioButton2Click(RadioButton2);
}

void TScrollBoxFrame::RadioButton1Click(QObject*) {
  for (TPicScrollBox* box : {Box_source, Box_destination}) {
    // At natural size the control takes the picture's own pixels, and without client alignment the
    // pane gets its scroll ranges back.
    box->cxImage->setAutoSize(true);
    box->setPictureAlignClient(false);
  }
}

void TScrollBoxFrame::RadioButton2Click(QObject*) {
  for (TPicScrollBox* box : {Box_source, Box_destination}) {
    // AutoSize goes off first, since with it on the control counts the picture's size as its
    // client area and the stretch would have nothing to fit into. Client alignment then fills the
    // viewport and sets both scroll ranges to 0.
    box->cxImage->setAutoSize(false);
    box->setPictureAlignClient(true);
    box->cxImage->setStretch(true);
  }
}

void TScrollBoxFrame::SyncHorzScroll(TPicScrollBox* Sender) {
  TPicScrollBox* follower = Sender == Box_source ? Box_destination : Box_source;
  QScrollBar* bar = follower->horizontalScrollBar();
  // Setting the value from code raises no OnHScroll, so the two panes cannot answer each other
  // endlessly. The follower's own maximum is passed along because its range may be shorter than
  // the sender's.
  bar->setValue(FollowerOffset(Sender->horizontalScrollBar()->value(), bar->maximum()));
}

void TScrollBoxFrame::SyncVertScroll(TPicScrollBox* Sender) {
  TPicScrollBox* follower = Sender == Box_source ? Box_destination : Box_source;
  QScrollBar* bar = follower->verticalScrollBar();
  bar->setValue(FollowerOffset(Sender->verticalScrollBar()->value(), bar->maximum()));
}

void TScrollBoxFrame::TrkAngleChange(int position) {
  Lab_Percent->setText(QString::number(position) + QStringLiteral("% "));
  // During user input the label follows at once and the slow run waits; a change made by code has
  // its previews ready when setValue returns.
  if (TrkAngle->HandlingInput()) QueueUpdate(true);
  else RunGuarded([this] { UpdatePreviews(); });
}

void TScrollBoxFrame::RzTrackBar1Change(int) {
  if (RzTrackBar1->HandlingInput()) QueueUpdate(false);
  else RunGuarded([this] { UpdateResizePreview(); });
}

void TScrollBoxFrame::QueueUpdate(bool compress) {
  (compress ? compressWaiting_ : resizeWaiting_) = true;
  // One posted call serves all changes made before it runs. The run reads the sliders at that
  // time, so moves to 80, 79 and 78 that arrive together cost one run, at 78.
  if (updateQueued_) return;
  updateQueued_ = true;
  // A posted call runs after the input events already queued (Qt delivers
  // the window system's waiting events together), each of which only moves
  // a slider and its label.
  QMetaObject::invokeMethod(this, &TScrollBoxFrame::RunWaitingUpdate, Qt::QueuedConnection);
}

void TScrollBoxFrame::RunWaitingUpdate() {
  // Cleared before the work, so that a change arriving from here on can post a call of its own.
  updateQueued_ = false;
  if (!compressWaiting_ && !resizeWaiting_) return;  // a direct update ran meanwhile
  // The positions taken are on the screen before the window waits.
  Lab_Percent->repaint();
  TrkAngle->repaint();
  RzTrackBar1->repaint();
  // UpdatePreviews renews the resized picture too and clears both flags, so a waiting compression
  // covers a waiting resize.
  if (compressWaiting_) RunGuarded([this] { UpdatePreviews(); });
  else RunGuarded([this] { UpdateResizePreview(); });
}

void TScrollBoxFrame::TrkAngleDrawTick(TRzTrackBar* TrackBar, QPainter* Canvas, QPoint Location, int Index) {
  DrawScaleLabel(TrackBar, Canvas, Location, Index);
}

void TScrollBoxFrame::RzTrackBar1DrawTick(TRzTrackBar* TrackBar, QPainter* Canvas, QPoint Location, int Index) {
  DrawScaleLabel(TrackBar, Canvas, Location, Index);
}

// The request holds pointers to the panes' bitmaps, not copies, so the panes must keep their
// pictures until the pipeline has returned. With both flags set no resizeSource is given, because
// the resize then starts from the newly compressed picture. The quality and the percentage are
// read from the sliders at this moment.
PreviewRequest TScrollBoxFrame::Request(bool compress, bool resize) const {
  PreviewRequest request;
  if (compress) request.source = &Box_source->cxImage->bitmap();
  request.resize = resize;
  if (resize && !compress) request.resizeSource = &Box_destination->cxImage->bitmap();
  request.quality = QualityFromRatio(TrkAngle->value());
  request.percentage = RzTrackBar1->value();
  return request;
}

static PreviewResult RunPreviews(const PreviewRequest& request) {
  // Lives for the whole pipeline call and ends before the result is put into the panes.
  BusyCursor busy;
  return RunPreviewPipeline(request);
}

void TScrollBoxFrame::ShowPreviews(const PreviewRequest& request, PreviewResult result, bool loaded) {
  std::exception_ptr error;
  // A failed step must not keep PreviewsShown from being raised, since the panes may have changed
  // before the failure. The error is held, the signal goes out, and then the caller gets the
  // error.
  try {
    SetPanes(request, std::move(result), loaded);
  } catch (...) {
    error = std::current_exception();
  }
  emit PreviewsShown();
  if (error) std::rethrow_exception(error);
}

void TScrollBoxFrame::SetPanes(const PreviewRequest& request, PreviewResult result, bool loaded) {
  auto fail = [&] {
    // Never returns, so the code after each fail() call can rely on the step having been reached.
    // It needs result.error to be set whenever a step is missing.
    std::rethrow_exception(result.error);
  };
  if (request.source || request.photoPath) {
    if (!result.Reached(PreviewStep::CompressEncode)) {
      // For a newly loaded photo the panes would still show the previous one, so they get the
      // uncompressed photo. After a slider change the last good previews stay.
      if (loaded) {
        Box_destination->cxImage->setBitmap(Box_source->cxImage->bitmap());
        Box_resize->cxImage->setBitmap(Box_source->cxImage->bitmap());
      }
      fail();
    }
    // The size is known once encoding is done, so the caption is renewed even if the decoding
    // after it fails.
    Lab_destination->setText(SizeCaption(QStringLiteral("压缩效果  "), int64_t(result.compressedBytes)));
    if (!result.Reached(PreviewStep::CompressDecode)) {
      if (loaded) {
        Box_destination->cxImage->setBitmap(Box_source->cxImage->bitmap());
        Box_resize->cxImage->setBitmap(Box_source->cxImage->bitmap());
      }
      fail();
    }
    Box_destination->cxImage->setBitmap(std::move(result.compressed));
  }
  if (!request.resize) return;
  // Read only after the compressed picture has been stored above: the measures are those of the
  // picture the resize starts from, also when only the resize ran.
  const Bitmap& shown = Box_destination->cxImage->bitmap();
  const int percentage = request.percentage;
  Lab_WH->setText(QStringLiteral("宽度:") + QString::number(ScaledLength(shown.width, percentage)) + QChar('\n') +
                  QStringLiteral("高度:") + QString::number(ScaledLength(shown.height, percentage)));
  // A zero side encodes to zero bytes, whose decode fails: Box_resize stays.
  if (!result.Reached(PreviewStep::ResizeDecode)) {
    if (loaded) Box_resize->cxImage->setBitmap(Box_source->cxImage->bitmap());
    fail();
  }
  Box_resize->cxImage->setBitmap(std::move(result.resized));
  lbl_Smooth->setText(SizeCaption(QStringLiteral("缩放效果 "), int64_t(result.resizedBytes)));
}

void TScrollBoxFrame::UpdateCompressPreview() {
  Lab_Percent->setText(QString::number(TrkAngle->value()) + QStringLiteral("% "));
  if (Box_source->cxImage->bitmap().empty()) return;
  // Leaves out the resize, so Box_resize and its captions keep what they show.
  const PreviewRequest request = Request(true, false);
  ShowPreviews(request, RunPreviews(request), false);
}

void TScrollBoxFrame::UpdateResizePreview() {
  // Cleared even when there is nothing to resize, so a call already posted finds no work and
  // returns.
  resizeWaiting_ = false;
  if (Box_destination->cxImage->bitmap().empty()) return;
  const PreviewRequest request = Request(false, true);
  ShowPreviews(request, RunPreviews(request), false);
}

void TScrollBoxFrame::UpdatePreviews() {
  compressWaiting_ = resizeWaiting_ = false;
  Lab_Percent->setText(QString::number(TrkAngle->value()) + QStringLiteral("% "));
  if (Box_source->cxImage->bitmap().empty()) {
    // Without a source there is nothing to compress, but a picture in the middle pane can still be
    // resized; that method returns by itself if there is none.
    UpdateResizePreview();
    return;
  }
  const PreviewRequest request = Request(true, true);
  ShowPreviews(request, RunPreviews(request), false);
}

// Box_destination and Box_resize get their copies of the photo only where a
// preview does not replace them: nothing paints in between.
void TScrollBoxFrame::ShowPhoto(const Bitmap& photo, int64_t fileBytes) {
  // The run below uses the current slider positions, so it replaces any waiting one.
  compressWaiting_ = resizeWaiting_ = false;
  Box_source->cxImage->setBitmap(photo);
  Lab_source->setText(SizeCaption(QStringLiteral("原图效果  "), fileBytes));
  Lab_Percent->setText(QString::number(TrkAngle->value()) + QStringLiteral("% "));
  if (photo.empty()) {
    // An empty photo clears the other panes as well, and no pipeline runs.
    Box_destination->cxImage->setBitmap(photo);
    Box_resize->cxImage->setBitmap(photo);
    return;
  }
  const PreviewRequest request = Request(true, true);
  ShowPreviews(request, RunPreviews(request), true);
}

void TScrollBoxFrame::ShowPhotoFile(const std::filesystem::path& path, int64_t fileBytes) {
  PreviewRequest request = Request(false, true);
  // Request pointed this at the picture still shown from before. The photo is read from the file
  // instead, and photoPath makes SetPanes treat the run as one that includes compression.
  request.resizeSource = nullptr;
  request.photoPath = &path;
  PreviewResult result = RunPreviews(request);
  // Nothing has been changed yet at this point, so a file that cannot be read leaves the old
  // photo, its previews, the captions and any waiting update as they were.
  if (!result.Reached(PreviewStep::Photo)) std::rethrow_exception(result.error);
  compressWaiting_ = resizeWaiting_ = false;
  // Must come before ShowPreviews, which copies this pane into the others if a later step fails.
  // Only the photo is moved out; the rest of the result is passed on below.
  Box_source->cxImage->setBitmap(std::move(result.photo));
  Lab_source->setText(SizeCaption(QStringLiteral("原图效果  "), fileBytes));
  Lab_Percent->setText(QString::number(TrkAngle->value()) + QStringLiteral("% "));
  ShowPreviews(request, std::move(result), true);
}

int TScrollBoxFrame::CompressionRatio() const { return TrkAngle->value(); }
int TScrollBoxFrame::ResizePercentage() const { return RzTrackBar1->value(); }
// A new value raises valueChanged, which outside user input runs the previews before this returns;
// an unchanged value raises nothing and costs no run. The slider limits the value to its range.
void TScrollBoxFrame::SetCompressionRatio(int ratio) { TrkAngle->setValue(ratio); }
void TScrollBoxFrame::SetResizePercentage(int percentage) { RzTrackBar1->setValue(percentage); }
