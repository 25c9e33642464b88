#include "preview/U_ScrollBoxFrame.h"

#include <QVBoxLayout>

TScrollBoxFrame* ScrollBoxFrame = nullptr;

TRzTrackBar::TRzTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setRange(0, 100); }

TScrollBoxFrame::TScrollBoxFrame(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  TrkAngle = new TRzTrackBar(this);
  RzTrackBar1 = new TRzTrackBar(this);
  Lab_source = new QLabel(this);
  Lab_Percent = new QLabel(this);
  Box_source = new TPicScrollBox(this);
  Box_destination = new TPicScrollBox(this);
  Box_resize = new TPicScrollBox(this);
  for (QWidget* w : {static_cast<QWidget*>(TrkAngle), static_cast<QWidget*>(RzTrackBar1), static_cast<QWidget*>(Lab_source),
                     static_cast<QWidget*>(Box_source)})
    layout->addWidget(w);
}

void TScrollBoxFrame::UpdateCompressPreview() {}
void TScrollBoxFrame::UpdateResizePreview() {}

QString FormatSizeKb(int64_t bytes) { return QString::number(bytes / 1024); }
