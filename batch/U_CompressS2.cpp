#include "batch/U_CompressS2.h"

#include <algorithm>

#include <QFontMetrics>

TFrm_CompressS2::TFrm_CompressS2(QWidget* parent)
    : QFrame(parent),
      Label1(new QLabel(QStringLiteral("正在压缩图片..."), this)),
      RzProgressBar1(new TRzProgressBar(this)),
      Btn_Opendir(new QPushButton(QStringLiteral("打开目录(&O)"), this)),
      Btn_Cancel(new QPushButton(QStringLiteral("取消"), this)) {
  setObjectName(QStringLiteral("Frm_CompressS2"));
  setFrameShape(QFrame::NoFrame);

  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(16, 16, 90, 12);
  RzProgressBar1->setObjectName(QStringLiteral("RzProgressBar1"));
  RzProgressBar1->setGeometry(16, 40, 449, 17);
  Btn_Opendir->setObjectName(QStringLiteral("Btn_Opendir"));
  Btn_Opendir->setGeometry(280, 72, 75, 22);
  Btn_Opendir->setEnabled(false);
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  Btn_Cancel->setGeometry(368, 72, 75, 22);

  setTabOrder(Btn_Cancel, Btn_Opendir);
}

int TFrm_CompressS2::FailureTextWidth() const { return RzProgressBar1->width(); }

void TFrm_CompressS2::ShowFailure(const QString& text, const QString& toolTip) {
  Label1->setText(text);
  Label1->setToolTip(toolTip);
  // The height the lines take as the label draws them: a line is as tall as
  // the tallest face its characters come from (a fallback face for the Han
  // characters may reach higher and lower than the label's own font).
  const int width = FailureTextWidth();
  const QRect drawn = QFontMetrics(Label1->font()).boundingRect(QRect(0, 0, width, 0), Qt::AlignLeft | Qt::AlignTop, text);
  const int height = std::max(Label1->height(), drawn.height());
  // Sized for its usual caption, the label widens to the bar and grows
  // upwards where needed, so that it ends above the bar.
  const int top = std::max(0, std::min(Label1->y(), RzProgressBar1->y() - height));
  Label1->setGeometry(Label1->x(), top, width, height);
}
