#include "dialogs/U_OutPath.h"

#include <stdexcept>

#include "dialogs/DialogCommon.h"
#include "settings/Config.h"
#include "ui/Desktop.h"
#include "ui/DialogSetup.h"
#include "ui/ErrorBox.h"
#include "ui/PathDisplay.h"

TF_OutPath* F_OutPath = nullptr;

TF_OutPath::TF_OutPath(QWidget* parent) : QDialog(parent, kCloseBoxDialogFlags) {
  SetUpDialog(this, QStringLiteral("F_OutPath"), QStringLiteral("输出目录"), QSize(447, 122));  // no button answers Escape

  Panel1 = AddHeaderBand(this, 41);
  Label2 = PlaceLabel(Panel1, QStringLiteral("选择图片压缩后的存储目录"), 16, 16, 144, 12);

  Label1 = PlaceLabel(this, QStringLiteral("输出目录:"), 12, 54, 54, 12);
  Edi_outpath = new QLineEdit(this);
  Edi_outpath->setGeometry(70, 49, 281, 20);
  outPath_ = std::make_unique<TOutPathField>(Edi_outpath);
  Button3 = new QPushButton(QStringLiteral("浏览(&B)..."), this);
  Button3->setGeometry(368, 48, 75, 22);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(0, 80, width(), 2);

  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button1->setGeometry(266, 93, 75, 22);
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setGeometry(354, 93, 75, 22);

  setTabOrder(Edi_outpath, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Panel1);
  setTabOrder(Panel1, Button3);
  Edi_outpath->setFocus();

  connect(Button3, &QPushButton::clicked, this, &TF_OutPath::Button3Click);
  connect(Button1, &QPushButton::clicked, this, &TF_OutPath::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TF_OutPath::Button2Click);

  RunGuarded([this] { FormCreate(); });
}

TF_OutPath::~TF_OutPath() { FormClose(); }

void TF_OutPath::FormCreate() { outPath_->ReadStored(ConfigLocationFor(ExecutableFolder())); }

void TF_OutPath::Button3Click() {
  RunGuarded([this] {
    // Refused when chosen, not on "确定": the settings file would name
    // another folder ("?" in place of each character the code page lacks).
    outPath_->Browse(this, QStringLiteral("我选择的方向"), [](const std::filesystem::path& folder) {
      if (!CodePageHoldsFolder(folder))
        throw std::runtime_error(QStringLiteral("无法保存输出目录“%1”：它的名称含有系统代码页以外的字符。请选择其他文件夹")
                                     .arg(DisplayText(folder))
                                     .toStdString());
    });
  });
}

void TF_OutPath::Button1Click() {
  const bool stored = RunGuarded([this] { WriteOutPath(ConfigLocationFor(ExecutableFolder()), outPath_->Folder()); });
  // A refused write leaves the dialog open with its text.
  if (stored) close();
}

void TF_OutPath::Button2Click() { close(); }

// Runs on every way out (buttons, close box) and again on destruction, so
// the main window never sees a dialog that is on its way to deletion.
void TF_OutPath::FormClose() {
  if (F_OutPath == this) F_OutPath = nullptr;
}

void TF_OutPath::done(int result) {
  FormClose();
  QDialog::done(result);
}
