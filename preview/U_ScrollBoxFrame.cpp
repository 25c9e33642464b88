#include "preview/U_ScrollBoxFrame.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "preview/PreviewRules.h"
#include "ui/ErrorBox.h"
#include "ui/UiCommon.h"

TScrollBoxFrame* ScrollBoxFrame = nullptr;

namespace {

// The scale label of a tick: every tenth value, centred on Location.X, top at 1.
void DrawScaleLabel(QPainter* canvas, QPoint location, int index) {
  if (index % 10 != 0) return;
  canvas->setBackgroundMode(Qt::TransparentMode);
  canvas->setBrush(Qt::NoBrush);
  const QFont font = SongTiFont();
  canvas->setFont(font);
  const QFontMetrics metrics(font);
  const QString text = QString::number(index);
  const int left = TickLabelLeft(location.x(), metrics.horizontalAdvance(text));
  canvas->drawText(QPoint(left, 1 + metrics.ascent()), text);
}

// A pane's caption: one 12-pixel line, centred.
QLabel* MakeLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  // The text never widens its panel (the splitter halves it).
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  label->setFixedHeight(12);
  return label;
}

QVBoxLayout* Column(QWidget* parent) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

QHBoxLayout* Row(QWidget* parent, int left, int top, int right, int bottom) {
  auto* layout = new QHBoxLayout(parent);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  return layout;
}

// A percentage slider filling box, its value in a centred label of
// labelWidth pixels on the right.
TRzTrackBar* SliderWithLabel(QGroupBox* box, int labelWidth, QLabel** label) {
  QHBoxLayout* row = Row(box, 2, 0, 2, 2);
  auto* slider = new TRzTrackBar(box);
  *label = new QLabel(box);
  (*label)->setAlignment(Qt::AlignCenter);
  (*label)->setFixedWidth(labelWidth);
  row->addWidget(slider, 1);
  row->addWidget(*label);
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
  resize(498, 463);

  PageControl1 = new QTabWidget(this);
  Column(this)->addWidget(PageControl1);

  // Tab "图片压缩".
  TabSheet_Compress = new QWidget;
  PageControl1->addTab(TabSheet_Compress, QStringLiteral("图片压缩"));
  QVBoxLayout* compress = Column(TabSheet_Compress);

  Panel1 = new QWidget(TabSheet_Compress);
  Panel1->setFixedHeight(58);
  QHBoxLayout* panel1 = Row(Panel1, 0, 0, 0, 0);
  GroupBox1 = new QGroupBox(QStringLiteral("显示方式"), Panel1);
  GroupBox1->setFixedWidth(122);
  RadioButton1 = new QRadioButton(QStringLiteral("原图大小"), GroupBox1);
  RadioButton1->setGeometry(16, 17, 73, 17);
  RadioButton1->setChecked(true);
  RadioButton2 = new QRadioButton(QStringLiteral("缩 略 图"), GroupBox1);
  RadioButton2->setGeometry(16, 33, 73, 17);
  panel1->addWidget(GroupBox1);
  GroupBox2 = new QGroupBox(QStringLiteral("压缩比例%"), Panel1);
  panel1->addWidget(GroupBox2, 1);
  TrkAngle = SliderWithLabel(GroupBox2, 30, &Lab_Percent);
  compress->addWidget(Panel1);

  Splitter1 = new QSplitter(Qt::Horizontal, TabSheet_Compress);
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setOpaqueResize(false);
  Pan_source = RaisedPanel(Splitter1);
  Lab_source = MakeLabel(Pan_source, QStringLiteral("原图效果"));
  Column(Pan_source)->addWidget(Lab_source);
  Pan_destination = RaisedPanel(Splitter1);
  Lab_destination = MakeLabel(Pan_destination, QStringLiteral("压缩效果"));
  Column(Pan_destination)->addWidget(Lab_destination);
  Splitter1->addWidget(Pan_source);
  Splitter1->addWidget(Pan_destination);
  // The right panel takes every change of width, like a client-aligned one.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  compress->addWidget(Splitter1, 1);

  // Tab "图片缩放".
  TabSheet_Resize = new QWidget;
  PageControl1->addTab(TabSheet_Resize, QStringLiteral("图片缩放"));
  QVBoxLayout* resizeTab = Column(TabSheet_Resize);
  Panel2 = new QWidget(TabSheet_Resize);
  Panel2->setFixedHeight(58);
  GroupBox4 = new QGroupBox(QStringLiteral("缩放比例%"), Panel2);
  Row(Panel2, 0, 0, 0, 0)->addWidget(GroupBox4);
  RzTrackBar1 = SliderWithLabel(GroupBox4, 64, &Lab_WH);
  resizeTab->addWidget(Panel2);
  lbl_Smooth = MakeLabel(TabSheet_Resize, QStringLiteral("缩放效果"));
  resizeTab->addWidget(lbl_Smooth);
  PageControl1->setCurrentIndex(0);

  // The panes, below their panels' top controls.
  Box_source = new TPicScrollBox(Pan_source);
  static_cast<QVBoxLayout*>(Pan_source->layout())->addWidget(Box_source, 1);
  connect(Box_source, &TPicScrollBox::OnVScroll, this, &TScrollBoxFrame::SyncVertScroll);
  connect(Box_source, &TPicScrollBox::OnHScroll, this, &TScrollBoxFrame::SyncHorzScroll);
  Box_destination = new TPicScrollBox(Pan_destination);
  static_cast<QVBoxLayout*>(Pan_destination->layout())->addWidget(Box_destination, 1);
  connect(Box_destination, &TPicScrollBox::OnVScroll, this, &TScrollBoxFrame::SyncVertScroll);
  connect(Box_destination, &TPicScrollBox::OnHScroll, this, &TScrollBoxFrame::SyncHorzScroll);
  Box_resize = new TPicScrollBox(TabSheet_Resize);
  resizeTab->addWidget(Box_resize, 1);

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
    box->cxImage->setAutoSize(true);
    box->setPictureAlignClient(false);
  }
}

void TScrollBoxFrame::RadioButton2Click(QObject*) {
  for (TPicScrollBox* box : {Box_source, Box_destination}) {
    box->cxImage->setAutoSize(false);
    box->setPictureAlignClient(true);
    box->cxImage->setStretch(true);
  }
}

void TScrollBoxFrame::SyncHorzScroll(TPicScrollBox* Sender) {
  TPicScrollBox* follower = Sender == Box_source ? Box_destination : Box_source;
  QScrollBar* bar = follower->horizontalScrollBar();
  bar->setValue(FollowerOffset(Sender->horizontalScrollBar()->value(), bar->maximum()));
}

void TScrollBoxFrame::SyncVertScroll(TPicScrollBox* Sender) {
  TPicScrollBox* follower = Sender == Box_source ? Box_destination : Box_source;
  QScrollBar* bar = follower->verticalScrollBar();
  bar->setValue(FollowerOffset(Sender->verticalScrollBar()->value(), bar->maximum()));
}

void TScrollBoxFrame::TrkAngleChange(int) {
  RunGuarded([this] { UpdatePreviews(); });
}

void TScrollBoxFrame::RzTrackBar1Change(int) {
  RunGuarded([this] { UpdateResizePreview(); });
}

void TScrollBoxFrame::TrkAngleDrawTick(TRzTrackBar*, QPainter* Canvas, QPoint Location, int Index) {
  DrawScaleLabel(Canvas, Location, Index);
}

void TScrollBoxFrame::RzTrackBar1DrawTick(TRzTrackBar*, QPainter* Canvas, QPoint Location, int Index) {
  DrawScaleLabel(Canvas, Location, Index);
}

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
  BusyCursor busy;
  return RunPreviewPipeline(request);
}

void TScrollBoxFrame::ShowPreviews(const PreviewRequest& request, PreviewResult result, bool loaded) {
  auto fail = [&] {
    std::rethrow_exception(result.error);
  };
  if (request.source || request.photoPath) {
    if (!result.Reached(PreviewStep::CompressEncode)) {
      if (loaded) {
        Box_destination->cxImage->setBitmap(Box_source->cxImage->bitmap());
        Box_resize->cxImage->setBitmap(Box_source->cxImage->bitmap());
      }
      fail();
    }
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
  const PreviewRequest request = Request(true, false);
  ShowPreviews(request, RunPreviews(request), false);
}

void TScrollBoxFrame::UpdateResizePreview() {
  if (Box_destination->cxImage->bitmap().empty()) return;
  const PreviewRequest request = Request(false, true);
  ShowPreviews(request, RunPreviews(request), false);
}

void TScrollBoxFrame::UpdatePreviews() {
  Lab_Percent->setText(QString::number(TrkAngle->value()) + QStringLiteral("% "));
  if (Box_source->cxImage->bitmap().empty()) {
    UpdateResizePreview();
    return;
  }
  const PreviewRequest request = Request(true, true);
  ShowPreviews(request, RunPreviews(request), false);
}

// Box_destination and Box_resize get their copies of the photo only where a
// preview does not replace them: nothing paints in between.
void TScrollBoxFrame::ShowPhoto(const Bitmap& photo, int64_t fileBytes) {
  Box_source->cxImage->setBitmap(photo);
  Lab_source->setText(SizeCaption(QStringLiteral("原图效果  "), fileBytes));
  Lab_Percent->setText(QString::number(TrkAngle->value()) + QStringLiteral("% "));
  if (photo.empty()) {
    Box_destination->cxImage->setBitmap(photo);
    Box_resize->cxImage->setBitmap(photo);
    return;
  }
  const PreviewRequest request = Request(true, true);
  ShowPreviews(request, RunPreviews(request), true);
}

void TScrollBoxFrame::ShowPhotoFile(const std::filesystem::path& path, int64_t fileBytes) {
  PreviewRequest request = Request(false, true);
  request.resizeSource = nullptr;
  request.photoPath = &path;
  PreviewResult result = RunPreviews(request);
  if (!result.Reached(PreviewStep::Photo)) std::rethrow_exception(result.error);
  Box_source->cxImage->setBitmap(std::move(result.photo));
  Lab_source->setText(SizeCaption(QStringLiteral("原图效果  "), fileBytes));
  Lab_Percent->setText(QString::number(TrkAngle->value()) + QStringLiteral("% "));
  ShowPreviews(request, std::move(result), true);
}

int TScrollBoxFrame::CompressionRatio() const { return TrkAngle->value(); }
int TScrollBoxFrame::ResizePercentage() const { return RzTrackBar1->value(); }
void TScrollBoxFrame::SetCompressionRatio(int ratio) { TrkAngle->setValue(ratio); }
void TScrollBoxFrame::SetResizePercentage(int percentage) { RzTrackBar1->setValue(percentage); }
