/*
 * Builds the first page of the batch dialog, with fixed pixel positions, object names and a tab
 * order; no signal is connected here.
 */
#include "batch/U_CompressS1.h"

// Members are initialised in the order the class declares them, so GroupBox1 must stay declared
// ahead of Edi_outpath and Button3, which take it as their parent.
TFrm_CompressS1::TFrm_CompressS1(QWidget* parent)
    : QFrame(parent),
      GroupBox1(new QGroupBox(QStringLiteral("输出目录"), this)),
      Edi_outpath(new QLineEdit(GroupBox1)),
      Button3(new QPushButton(QStringLiteral("浏览(&B)..."), GroupBox1)),
      Chb_AutoClose(new QCheckBox(QStringLiteral("压缩完成后自动关闭"), this)),
      Button1(new QPushButton(QStringLiteral("确定"), this)),
      Button2(new QPushButton(QStringLiteral("取消"), this)) {
  setObjectName(QStringLiteral("Frm_CompressS1"));
  setFrameShape(QFrame::NoFrame);
  // Covers stage 2 until it is hidden.
  setAutoFillBackground(true);

  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 8, 457, 57);
  Edi_outpath->setObjectName(QStringLiteral("Edi_outpath"));
  // Relative to GroupBox1, not to the frame: x 8 here is x 16 in the frame.
  Edi_outpath->setGeometry(8, 22, 345, 20);
  Edi_outpath->setReadOnly(true);
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setGeometry(368, 21, 75, 22);

  Chb_AutoClose->setObjectName(QStringLiteral("Chb_AutoClose"));
  Chb_AutoClose->setGeometry(8, 80, 137, 17);
  Chb_AutoClose->setChecked(false);

  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(296, 77, 75, 22);
  Button1->setDefault(true);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(384, 77, 75, 21);

  // Each call places its second widget right after its first, so the chain must be built in this
  // order.
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Edi_outpath);
  setTabOrder(Edi_outpath, Button3);
  setTabOrder(Button3, Chb_AutoClose);
}
