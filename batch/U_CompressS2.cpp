#include "batch/U_CompressS2.h"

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
